// The security block of a server (server_security_loader.cpp): mode,
// application URI, and the contents of the certificate, key and trust-list
// files.
#pragma once

#include "base/outcome.h"

#include "cfg/model.h"

#include <zonf.h>

// Fills s->security from the section (the caller keeps owning s): the mode,
// the application URI, and for the secure modes the bytes of the
// certificate, key and trust-list files, each read whole. 0 when the block
// is complete; 1 when an argument is null, memory runs out, or an option or
// file is missing, out of range or cannot be used: the option (and the
// file's failure) is logged and noted as the reason, and s->security may
// hold part of what was read (the caller releases s).
int cfg_load_server_security(zonf_context *ctx, zonf_section *section, server *s);
// The same, the first cause of what did not load going into causes.
int cfg_load_server_security(zonf_context *ctx, zonf_section *section, server *s,
                             first_cause &causes);
