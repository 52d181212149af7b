// Ending the reader on SIGINT and SIGTERM, also in the middle of a wait.
#pragma once

#include <ctime>

// Installs the handlers and keeps both signals blocked outside reader_wait_until,
// so that a stop can never slip in between the check and the wait. 0 or 1.
int reader_stop_init(void);
// Waits until the CLOCK_MONOTONIC deadline (a past one returns at once); false
// when a stop was requested before or during the wait.
bool reader_wait_until(const timespec &deadline);
