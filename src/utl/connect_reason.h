// Why a session could not be opened, in the admin's words, for the reply.
#pragma once

#include "cfg/model.h"

// Notes the reason for a failed connection to s with the stack's status.
void utl_note_connect_failure(const server &s, UA_StatusCode status);
// Notes the reason for a certificate or key that the stack refused.
void utl_note_encryption_failure(const server &s, UA_StatusCode status);
