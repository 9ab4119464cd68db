// Values kept under small whole-number ids that are never 0 and never reused while taken: the one
// way every backend hands out window and timer ids.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

namespace wiblet::forms {

template <typename Value, typename Id = std::uint32_t> class IdTable {
public:
    // Keeps the value under a new id.
    Id insert(Value value)
    {
        do {
            ++last_;
        } while (last_ == Id{0} || values_.contains(last_));
        values_.emplace(last_, std::move(value));
        return last_;
    }

    // The value under the id, or nullptr when there is none.
    [[nodiscard]] Value* find(Id id)
    {
        const auto it = values_.find(id);
        return it != values_.end() ? &it->second : nullptr;
    }
    [[nodiscard]] const Value* find(Id id) const
    {
        const auto it = values_.find(id);
        return it != values_.end() ? &it->second : nullptr;
    }

    // Takes the value out of the table first, so that whatever its destruction sets off finds
    // the id gone; nothing for an unknown id.
    std::optional<Value> take(Id id)
    {
        auto node = values_.extract(id);
        if (node.empty()) {
            return std::nullopt;
        }
        return std::optional<Value>(std::move(node.mapped()));
    }

    [[nodiscard]] std::size_t size() const { return values_.size(); }
    [[nodiscard]] bool empty() const { return values_.empty(); }
    [[nodiscard]] auto begin() { return values_.begin(); }
    [[nodiscard]] auto end() { return values_.end(); }
    [[nodiscard]] auto begin() const { return values_.begin(); }
    [[nodiscard]] auto end() const { return values_.end(); }

private:
    std::unordered_map<Id, Value> values_;
    Id last_{0};
};

}  // namespace wiblet::forms
