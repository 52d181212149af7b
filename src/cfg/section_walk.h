// Walks over a context's listing of sections, for the loaders.
#pragma once

#include <zonf.h>

#include <exception>
#include <memory>
#include <vector>

// The listing of all sections of a context, released at the end of its scope.
class cfg_section_listing {
public:
    explicit cfg_section_listing(zonf_context *ctx) : list_(zonf_context_list_sections(ctx)) {}
    ~cfg_section_listing() { list_ = zonf_section_list_free(list_); }
    cfg_section_listing(const cfg_section_listing &) = delete;
    cfg_section_listing &operator=(const cfg_section_listing &) = delete;

    const zonf_section_list &get() const { return list_; }

private:
    zonf_section_list list_;
};

// Loads, in listing order, each section that pick selects and appends the
// records that load to items, which the caller has reserved for limit
// entries (the number the store counted). The walk stops once limit are
// held: a listing that shows more than was counted never grows the array.
template <typename T, typename Pick, typename Load>
void cfg_load_each(const zonf_section_list &list, size_t limit,
                   std::vector<std::unique_ptr<T>> &items, Pick pick, Load load)
{
    for (size_t i = 0; i < list.count && items.size() < limit; ++i) {
        zonf_section *section = list.items[i];
        if (!section || !pick(section))
            continue;
        if (T *item = load(section))
            items.emplace_back(item);
    }
}

// Room for n entries; false when it cannot be had.
template <typename V>
bool cfg_reserve(V &items, size_t n)
{
    try {
        items.reserve(n);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Loads the sections whose parent is this very section (not one of the same
// name), as many as the store counts, with load. False when the array
// cannot be made; the caller reports that.
template <typename T, typename Load>
bool cfg_load_children(zonf_context *ctx, zonf_section *parent,
                       std::vector<std::unique_ptr<T>> &items, Load load)
{
    size_t count = zonf_context_count_by_parent(ctx, parent);
    if (!cfg_reserve(items, count))
        return false;
    cfg_section_listing listing(ctx);
    cfg_load_each(
        listing.get(), count, items,
        [parent](const zonf_section *child) { return child->parent == parent; }, load);
    return true;
}
