// The node identifier text form: the input splits at NUL bytes into ns, type
// and id; an identifier that scans prints and scans back to itself.
#include "log/log.h"
#include "base/node_id.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (log_init(2, 8), true);
    (void)quiet;
    std::string parts[3];
    size_t part = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && part < 2)
            ++part;
        else
            parts[part].push_back(static_cast<char>(data[i]));
    }
    UA_NodeId id = utl_scan_node_id(parts[0].c_str(), parts[1].c_str(), parts[2].c_str());
    node_id_text text;
    if (!UA_NodeId_isNull(&id) && utl_print_node_id(id, text)) {
        UA_NodeId again = utl_scan_node_id(std::to_string(text.ns).c_str(),
                                           std::to_string(text.type).c_str(), text.id.c_str());
        if (!UA_NodeId_equal(&id, &again))
            __builtin_trap();
        UA_NodeId_clear(&again);
    }
    UA_NodeId_clear(&id);
    return 0;
}
