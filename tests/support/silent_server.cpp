#include "support/silent_server.h"

#include <sys/socket.h>
#include <unistd.h>

silent_server::silent_server(behaviour b) : behaviour_(b)
{
    start();
}

silent_server::~silent_server()
{
    stop();
    for (int fd : held_)
        close(fd);
}

void silent_server::on_connection(int fd)
{
    ++accepted_;
    if (behaviour_ == behaviour::silent) {
        held_.push_back(fd);
        return;
    }
    linger hard{1, 0};  // close with RST instead of FIN
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
}
