// Asset stores with strong handles: an asset lives while it is in its store; get_mut bumps its
// version so the renderer knows to copy it to the GPU again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace engine {

/// Identifies one asset within its store.
using AssetId = std::uint64_t;

namespace detail {
struct HandleToken {
    AssetId id;
};
}  // namespace detail

/// A strong reference to an asset of type T. Copies share one reference count; an asset whose
/// handles are all gone is dropped by Assets::drop_unused (run every frame by the render plugin).
template <class T>
class Handle {
  public:
    Handle() = default;
    [[nodiscard]] AssetId id() const { return token_ ? token_->id : 0; }
    [[nodiscard]] bool is_valid() const { return token_ != nullptr; }
    friend bool operator==(const Handle& a, const Handle& b) { return a.id() == b.id(); }

  private:
    template <class>
    friend class Assets;
    explicit Handle(std::shared_ptr<detail::HandleToken> token) : token_(std::move(token)) {}
    std::shared_ptr<detail::HandleToken> token_{};
};

/// The store of every asset of type T; a world resource.
template <class T>
class Assets {
  public:
    /// Adds an asset and gives its first strong handle.
    Handle<T> add(T asset) {
        const AssetId id = next_id_++;
        auto token = std::make_shared<detail::HandleToken>(detail::HandleToken{id});
        entries_.emplace(id, Entry{std::move(asset), 1, token});
        return Handle<T>(std::move(token));
    }
    [[nodiscard]] const T* get(const Handle<T>& handle) const { return get_by_id(handle.id()); }
    [[nodiscard]] const T* get_by_id(AssetId id) const {
        auto it = entries_.find(id);
        return it == entries_.end() ? nullptr : &it->second.value;
    }
    /// The asset for modification; marks it changed.
    [[nodiscard]] T* get_mut(const Handle<T>& handle) { return get_mut_by_id(handle.id()); }
    [[nodiscard]] T* get_mut_by_id(AssetId id) {
        auto it = entries_.find(id);
        if (it == entries_.end()) {
            return nullptr;
        }
        ++it->second.version;
        return &it->second.value;
    }
    /// Removes the asset now, whatever handles remain; gives it back.
    std::optional<T> remove(const Handle<T>& handle) {
        auto it = entries_.find(handle.id());
        if (it == entries_.end()) {
            return std::nullopt;
        }
        std::optional<T> out(std::move(it->second.value));
        entries_.erase(it);
        return out;
    }
    [[nodiscard]] bool contains(const Handle<T>& handle) const { return entries_.contains(handle.id()); }
    [[nodiscard]] bool contains_id(AssetId id) const { return entries_.contains(id); }
    [[nodiscard]] std::size_t len() const { return entries_.size(); }
    /// Changes with every get_mut; 0 for a missing asset.
    [[nodiscard]] std::uint64_t version(AssetId id) const {
        auto it = entries_.find(id);
        return it == entries_.end() ? 0 : it->second.version;
    }
    /// Identifiers of every asset, in insertion order.
    [[nodiscard]] std::vector<AssetId> ids() const {
        std::vector<AssetId> out{};
        out.reserve(entries_.size());
        for (const auto& [id, entry] : entries_) {
            out.push_back(id);
        }
        return out;
    }
    /// Calls f(id, asset) for every asset, marking each changed (like get_mut on all of them).
    template <class F>
    void for_each_mut(F&& f) {
        for (auto& [id, entry] : entries_) {
            ++entry.version;
            f(id, entry.value);
        }
    }
    /// Drops the assets that no handle refers to any more.
    void drop_unused() {
        std::erase_if(entries_, [](const auto& kv) { return kv.second.token.expired(); });
    }

  private:
    struct Entry {
        T value;
        std::uint64_t version{};
        std::weak_ptr<detail::HandleToken> token{};
    };
    std::map<AssetId, Entry> entries_{};
    AssetId next_id_ = 1;
};

}  // namespace engine
