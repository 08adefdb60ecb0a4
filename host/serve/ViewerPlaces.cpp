/*
 * Counts viewers per address key: Take raises a count, a Place's Release lowers it, and entries
 * are erased at zero so the map does not grow with past visitors.
 */
#include "host/serve/ViewerPlaces.h"

#include <utility>

#include "host/serve/ClientAddress.h"

namespace host::serve {

ViewerPlaces::Place& ViewerPlaces::Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    Release();
    owner_ = std::exchange(other.owner_, nullptr);
    key_ = std::move(other.key_);
  }
  return *this;
}

void ViewerPlaces::Place::Release() {
  if (owner_ == nullptr) return;
  const auto it = owner_->held_.find(key_);
  if (it != owner_->held_.end() && --it->second == 0) owner_->held_.erase(it);
  owner_ = nullptr;
}

bool ViewerPlaces::Take(const boost::asio::ip::address& peer, Place& place) {
  // Given up first, even if the new place is then refused.
  place.Release();
  const std::string key = perAddress_ ? AddressKey(peer) : "";
  if (key.empty()) return true;
  std::size_t& held = held_[key];
  if (held >= max_) {
    // Reached only with a limit of 0, where the lookup has just created an empty entry.
    if (held == 0) held_.erase(key);
    return false;
  }
  ++held;
  place.owner_ = this;
  place.key_ = key;
  return true;
}

}  // namespace host::serve
