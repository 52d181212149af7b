// A ubusd of the program's own on a socket in a fresh temporary folder,
// stopped and removed with it.
#pragma once

#include <string>
#include <vector>
#include <sys/types.h>

class private_bus {
public:
    private_bus();
    ~private_bus();
    private_bus(const private_bus &) = delete;
    private_bus &operator=(const private_bus &) = delete;

    // Empty when ubusd did not start.
    const std::string &socket() const { return socket_; }

private:
    std::string dir_;
    std::string socket_;
    pid_t pid_ = -1;
};

// Starts program with args, standard streams inherited, ended with us; -1
// when it cannot fork (a program that cannot run exits with status 127).
pid_t spawn(const std::string &program, const std::vector<std::string> &args);
