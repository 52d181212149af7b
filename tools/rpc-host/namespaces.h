// The one-shot commands run ubusd and the ubus command for themselves alone:
// a user other than root becomes root of a user namespace of its own (ubusd
// lets root alone publish and call without ACL files), and a mount
// namespace gives them an empty /run (ubusd makes /var/run/ubus whatever
// socket it is given). Where the kernel refuses, things stay as they are.
#pragma once

void enter_private_namespaces();
