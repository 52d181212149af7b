// One quiet demo server for all tests of a process, started on first use.
#pragma once

#include "demo_server_fixture.h"

inline demo_server_fixture &shared_demo_server()
{
    static demo_server_fixture fixture;
    return fixture;
}
