// The frame stream's places per client address: when the studio listens
// beyond loopback, one address (IPv6: one /64; ClientAddress.h) holds at
// most `maxPerAddress` of the viewers, so one machine on the network cannot
// take every place from the others. Loopback clients all come from
// 127.0.0.1 and are not counted; the hub's limit of all viewers still
// holds for them (ClientHub.h).
//
// A Place is held from the upgrade until the viewer is let go, and gives
// itself back when released or destroyed.
//
// Ownership: a Place points at its ViewerPlaces, which must outlive it.
// Threads: [io-thread] everything, Places included.
// Errors: none.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include <boost/asio/ip/address.hpp>

namespace host::serve {

class ViewerPlaces {
 public:
  class Place {
   public:
    Place() = default;
    Place(Place&& other) noexcept { *this = std::move(other); }
    Place& operator=(Place&& other) noexcept;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() { Release(); }
    void Release();

   private:
    friend class ViewerPlaces;
    ViewerPlaces* owner_ = nullptr;  // null: nothing counted
    std::string key_;
  };

  // `perAddress`: the server listens beyond loopback.
  ViewerPlaces(std::size_t maxPerAddress, bool perAddress) : max_(maxPerAddress), perAddress_(perAddress) {}

  // A place for a viewer from `peer` into `place`; false when its address
  // holds all it may.
  bool Take(const boost::asio::ip::address& peer, Place& place);
  std::size_t maxPerAddress() const { return max_; }

 private:
  const std::size_t max_;
  const bool perAddress_;
  std::map<std::string, std::size_t> held_;
};

}  // namespace host::serve
