/*
 * Carries frames and stats from the publishing thread to the clients through one slot each.
 * Publishing overwrites the slot and posts Deliver unless one is already pending; Deliver empties
 * both slots on the server's thread and offers the contents to the clients. Places are taken in
 * Reserve and given back in Left, against a total shared by the first hub and its siblings.
 */
#include "host/serve/ClientHub.h"

#include <algorithm>
#include <utility>

#include <boost/asio/post.hpp>

#include "host/serve/StreamClient.h"

namespace host::serve {

ClientHub::ClientHub(boost::asio::io_context& io, std::size_t maxClients)
    : io_(io), places_(std::make_shared<Places>(maxClients)), sibling_(false) {}

ClientHub::ClientHub(boost::asio::io_context& io, std::shared_ptr<Places> places)
    : io_(io), places_(std::move(places)), sibling_(true) {}

ClientHub::~ClientHub() {
  if (!sibling_) return;
  const std::lock_guard<std::mutex> lock(places_->mutex);
  std::vector<ClientHub*>& siblings = places_->siblings;
  // Taken off the list so that the first hub's CloseAll cannot call a destroyed sibling.
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
}

std::unique_ptr<ClientHub> ClientHub::Sibling() {
  std::unique_ptr<ClientHub> sibling(new ClientHub(io_, places_));
  const std::lock_guard<std::mutex> lock(places_->mutex);
  places_->siblings.push_back(sibling.get());
  return sibling;
}

void ClientHub::PublishFrame(Packet frame) {
  const std::lock_guard<std::mutex> lock(mutex_);
  newestFrame_ = std::move(frame);
  // The pending Deliver will pick up the newer frame: three frames published before it runs cost
  // one post, and only the third is offered.
  if (deliveryPosted_) return;
  deliveryPosted_ = true;
  boost::asio::post(io_, [this] { Deliver(); });
}

void ClientHub::PublishStats(std::string text) {
  const std::lock_guard<std::mutex> lock(mutex_);
  newestStats_ = std::make_shared<const std::string>(std::move(text));
  if (deliveryPosted_) return;
  deliveryPosted_ = true;
  boost::asio::post(io_, [this] { Deliver(); });
}

void ClientHub::Deliver() {
  Packet frame;
  std::shared_ptr<const std::string> stats;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    frame = std::move(newestFrame_);
    stats = std::move(newestStats_);
    newestFrame_.reset();
    newestStats_.reset();
    // Cleared under the same lock that empties the slots, so a later publish posts again and
    // nothing is left waiting without a delivery.
    deliveryPosted_ = false;
  }
  // A client may leave while being offered a frame; offer to a copy.
  const std::vector<std::shared_ptr<StreamClient>> clients = clients_;
  for (const std::shared_ptr<StreamClient>& client : clients) {
    if (stats) client->OfferStats(stats);
    if (frame) client->OfferFrame(frame);
  }
}

bool ClientHub::Reserve() {
  if (places_->taken.load() >= places_->max) return false;
  places_->taken.fetch_add(1);
  reserved_.fetch_add(1);
  return true;
}

void ClientHub::Joined(const std::shared_ptr<StreamClient>& client) {
  clients_.push_back(client);
  joined_.fetch_add(1);
}

void ClientHub::Left(StreamClient* client, bool joined) {
  // The place goes back even for a client that never joined, since Reserve took it earlier; each
  // successful Reserve needs exactly one Left.
  places_->taken.fetch_sub(1);
  reserved_.fetch_sub(1);
  if (!joined) return;
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                [client](const std::shared_ptr<StreamClient>& c) { return c.get() == client; }),
                 clients_.end());
}

void ClientHub::CloseAll() {
  const std::vector<std::shared_ptr<StreamClient>> clients = clients_;
  for (const std::shared_ptr<StreamClient>& client : clients) client->Close();
  if (sibling_) return;
  std::vector<ClientHub*> siblings;
  {
    const std::lock_guard<std::mutex> lock(places_->mutex);
    // Copied so that the lock is released before the siblings are closed. Their own CloseAll
    // returns early above, so the call goes one level deep.
    siblings = places_->siblings;
  }
  for (ClientHub* sibling : siblings) sibling->CloseAll();
}

}  // namespace host::serve
