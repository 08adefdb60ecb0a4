/*
 * Keeps one entry per admitted connection and picks which to close when places run out. Admit adds
 * an entry, the state calls change its state or its time, and Oldest chooses the one that Close
 * removes. A state call for a member without an entry does nothing, so it may come after the
 * budget closed it.
 */
#include "host/serve/ConnectionBudget.h"

#include <algorithm>
#include <tuple>

#include "host/serve/ClientAddress.h"

namespace host::serve {

ConnectionBudget::ConnectionBudget(const ServerLimits& limits, bool perAddress)
    : limits_(limits), perAddress_(perAddress) {}

ConnectionBudget::Entry* ConnectionBudget::Find(const Member& member) {
  const auto at = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.member == &member; });
  return at == entries_.end() ? nullptr : &*at;
}

template <typename Eligible>
const ConnectionBudget::Entry* ConnectionBudget::Oldest(Eligible eligible) const {
  const Entry* oldest = nullptr;
  // false sorts before true, so a kWhole entry ranks behind the others whatever its time: one
  // waiting since second 9 is closed before a whole one since second 1.
  const auto rank = [](const Entry& e) { return std::make_tuple(e.state == State::kWhole, e.since); };
  for (const Entry& e : entries_) {
    if (eligible(e) && (!oldest || rank(e) < rank(*oldest))) oldest = &e;
  }
  return oldest;
}

void ConnectionBudget::Close(const Entry* entry) {
  Member* member = entry->member;
  // The entry goes first, so a Leave that follows from the member's Close finds nothing. Erasing
  // invalidates `entry`, which is why the member is copied out above.
  entries_.erase(entries_.begin() + (entry - entries_.data()));
  member->Close();
}

ConnectionBudget::Clock::duration ConnectionBudget::UntilRoom(Clock::time_point now) const {
  if (entries_.size() < limits_.maxConnections) return Clock::duration::zero();
  const Entry* next = Oldest([](const Entry&) { return true; });
  if (!next || next->since + limits_.evictionGrace <= now) return Clock::duration::zero();
  return next->since + limits_.evictionGrace - now;
}

void ConnectionBudget::Admit(Member& member, const boost::asio::ip::address& peer, Clock::time_point now) {
  const std::string address = perAddress_ ? AddressKey(peer) : "";
  if (!address.empty()) {
    const auto same = [&](const Entry& e) { return e.address == address; };
    for (;;) {
      const auto held = static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), same));
      // With a limit of 0, `held == 0` ends the loop before Oldest could hand Close a null; the
      // newcomer still gets its place.
      if (held == 0 || held < limits_.maxPerAddress) break;
      Close(Oldest(same));
    }
  }
  while (!entries_.empty() && entries_.size() >= limits_.maxConnections) {
    Close(Oldest([](const Entry&) { return true; }));
  }
  entries_.push_back({&member, address, State::kWaiting, now});
}

void ConnectionBudget::Waiting(Member& member, Clock::time_point now) {
  if (Entry* e = Find(member)) {
    e->state = State::kWaiting;
    e->since = now;
  }
}

void ConnectionBudget::Slow(Member& member) {
  Entry* entry = Find(member);
  if (!entry) return;
  // `since` stays, so slow entries are ranked by when their wait began.
  entry->state = State::kSlow;
  const auto slow = [](const Entry& e) { return e.state == State::kSlow; };
  // The min keeps the unsigned difference from wrapping: 10 connections with 4 reserved leave 6
  // slow places, with 12 reserved 0.
  const std::size_t room = limits_.maxConnections - std::min(limits_.wholeRequestSlots, limits_.maxConnections);
  while (static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), slow)) > room) {
    Close(Oldest(slow));
  }
}

void ConnectionBudget::Whole(Member& member) {
  if (Entry* e = Find(member)) e->state = State::kWhole;
}

void ConnectionBudget::Answering(Member& member, Clock::time_point now) {
  if (Entry* e = Find(member)) {
    e->state = State::kAnswering;
    e->since = now;
  }
}

void ConnectionBudget::Leave(Member& member) {
  if (const Entry* e = Find(member)) entries_.erase(entries_.begin() + (e - entries_.data()));
}

std::vector<ConnectionBudget::Member*> ConnectionBudget::members() const {
  std::vector<Member*> all;
  for (const Entry& e : entries_) all.push_back(e.member);
  return all;
}

}  // namespace host::serve
