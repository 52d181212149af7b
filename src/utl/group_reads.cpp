#include "utl/group_reads.h"

#include "utl/read.h"
#include "utl/read_steps.h"

namespace {

server *server_of(const value *val)
{
    return val && val->server_node ? val->server_node->server : nullptr;
}

}  // namespace

group_reads::group_reads(value_group &g) : group_(g), answers_(g.values.size(), nullptr) {}

int group_reads::extract(size_t i, utl_v *v)
{
    value *val = group_.values[i].get();
    node_read_plan plan;
    if (answers_[i]) {
        plan.answers = answers_[i];
        int result = utl_extract_value_planned(val, v, &plan);
        // What the check left (the value is taken) goes at once.
        *answers_[i] = node_attributes();
        answers_[i] = nullptr;
        return result;
    }

    // Only an enabled server is asked; for any other the value's read fails
    // on its own, as it would alone.
    server *s = server_of(val);
    std::vector<size_t> positions;
    if (s && s->enabled) {
        for (size_t j = i + 1; j < group_.values.size(); ++j) {
            value *later = group_.values[j].get();
            if (later && later->enabled && server_of(later) == s && !answers_[j]) {
                positions.push_back(j);
                plan.companions.push_back(&later->server_node->node);
            }
        }
    }
    std::vector<node_attributes> answers;
    plan.companion_answers = &answers;
    int result = utl_extract_value_planned(val, v, &plan);
    // answers[0] was the value's own; the companions' follow in order.
    if (answers.size() > 1) {
        batches_.push_back(std::move(answers));
        std::vector<node_attributes> &batch = batches_.back();
        batch[0] = node_attributes();
        for (size_t k = 0; k + 1 < batch.size() && k < positions.size(); ++k)
            answers_[positions[k]] = &batch[k + 1];
    }
    return result;
}
