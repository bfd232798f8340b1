// The connections of every front: see connection_hub.h.
//
// Every connection, admitted or turned away, stays in connections_ until
// its transport is closed. Connections report the end of their input and
// the closing of their transport from inside their own handlers; the hub
// only notes the ids, and reports them to the host (on_close) and forgets
// the connections in reap(), a handler of its own posted to the loop.
#include "host/fronts/connection_hub.h"

#include <boost/asio/post.hpp>
#include <exception>
#include <utility>

namespace quillmere::fronts {

ConnectionLimits connection_limits(const FrontOptions& options) {
  ConnectionLimits limits;
  limits.line_limit = options.line_limit;
  limits.idle_timeout = options.idle_timeout;
  limits.idle_message = options.idle_message;
  limits.output_limit = options.output_limit;
  limits.close_linger = options.close_linger;
  return limits;
}
namespace {

// At most this many turned-away callers are kept while their message goes
// out; beyond it a caller's socket is closed without a word.
constexpr std::size_t kMaxTurnedAway = 32;

}  // namespace

ConnectionHub::ConnectionHub(boost::asio::io_context& io, FrontOptions options,
                             HubHandlers handlers)
    : io_(io), options_(std::move(options)), handlers_(std::move(handlers)) {}

ConnectionHub::~ConnectionHub() {
  for (auto& [id, entry] : connections_) {
    entry.connection->set_events(nullptr);
    entry.connection->detach();
  }
}

const std::string* ConnectionHub::refusal(const std::string& address) const {
  if (static_cast<long long>(admitted_count_) >= options_.max_connections) {
    return &options_.full_message;
  }
  if (count_from(address) >= options_.max_per_address) {
    return &options_.address_limit_message;
  }
  return nullptr;
}

bool ConnectionHub::room_to_turn_away() const {
  return turned_away_count_ < kMaxTurnedAway;
}

int ConnectionHub::count_from(const std::string& address) const {
  auto found = per_address_.find(address);
  return found == per_address_.end() ? 0 : found->second;
}

ConnectionHub::Entry& ConnectionHub::enter(
    const std::shared_ptr<Connection>& connection) {
  connection->set_events(this);
  return connections_.emplace(connection->id(), Entry{connection})
      .first->second;
}

void ConnectionHub::admit(const std::shared_ptr<Connection>& connection) {
  ++per_address_[connection->remote_address()];
  ++admitted_count_;
  enter(connection).admitted = true;
  connection->start();
}

void ConnectionHub::open(const std::shared_ptr<Connection>& connection) {
  auto found = connections_.find(connection->id());
  if (found == connections_.end() || !found->second.admitted ||
      found->second.opened || !connection->is_open()) {
    return;
  }
  found->second.opened = true;
  call_handler(*connection, [&] {
    if (handlers_.on_open) handlers_.on_open(connection);
  });
}

void ConnectionHub::turn_away(const std::shared_ptr<Connection>& connection,
                              std::string_view message) {
  ++turned_away_count_;
  enter(connection);
  connection->start();
  connection->close(message);
}

void ConnectionHub::close_all(std::string_view message) {
  std::vector<std::shared_ptr<Connection>> open;
  for (auto& [id, entry] : connections_) {
    if (entry.admitted) open.push_back(entry.connection);
  }
  for (auto& connection : open) connection->close(message);
}

// ---- Connection events and reaping -----------------------------------------

void ConnectionHub::connection_line(Connection& connection, std::string line) {
  auto found = connections_.find(connection.id());
  if (found == connections_.end() || !found->second.opened) return;
  call_handler(connection, [&] {
    if (handlers_.on_line) handlers_.on_line(connection, std::move(line));
  });
}

void ConnectionHub::connection_terminal_changed(Connection& connection) {
  auto found = connections_.find(connection.id());
  if (found == connections_.end() || !found->second.opened) return;
  call_handler(connection, [&] {
    if (handlers_.on_terminal) handlers_.on_terminal(connection);
  });
}

void ConnectionHub::connection_keys(Connection& connection,
                                    std::string_view bytes) {
  auto found = connections_.find(connection.id());
  if (found == connections_.end() || !found->second.opened) return;
  call_handler(connection, [&] {
    if (handlers_.on_keys) handlers_.on_keys(connection, bytes);
  });
}

void ConnectionHub::connection_ended(Connection& connection) {
  ended_.push_back(connection.id());
  schedule_reap();
}

void ConnectionHub::connection_closed(Connection& connection) {
  closed_.push_back(connection.id());
  schedule_reap();
}

void ConnectionHub::schedule_reap() {
  if (reap_scheduled_) return;
  reap_scheduled_ = true;
  boost::asio::post(io_, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    reap();
  });
}

// Handlers run here may end or close more connections; those land in fresh
// lists and a reap of their own.
void ConnectionHub::reap() {
  reap_scheduled_ = false;
  std::vector<uint64_t> ended;
  std::vector<uint64_t> closed;
  ended.swap(ended_);
  closed.swap(closed_);
  for (uint64_t id : ended) report_close(id);
  for (uint64_t id : closed) forget(id);
}

void ConnectionHub::report_close(uint64_t id) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  Entry& entry = found->second;
  if (!entry.opened || entry.close_reported) return;
  entry.close_reported = true;
  std::shared_ptr<Connection> connection = entry.connection;
  call_handler(*connection, [&] {
    if (handlers_.on_close) handlers_.on_close(*connection);
  });
}

void ConnectionHub::forget(uint64_t id) {
  report_close(id);
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  if (found->second.admitted) {
    --admitted_count_;
    auto same_address =
        per_address_.find(found->second.connection->remote_address());
    if (same_address != per_address_.end() && --same_address->second <= 0) {
      per_address_.erase(same_address);
    }
  } else {
    --turned_away_count_;
  }
  connections_.erase(found);
}

// A handler that throws must not stop the loop for everybody: its
// connection is told and closed, the others go on.
template <typename Call>
void ConnectionHub::call_handler(Connection& connection, Call&& call) {
  try {
    call();
  } catch (const std::exception& failure) {
    notice(std::string(connection.front()) + " connection " +
           std::to_string(connection.id()) +
           ": handler failed: " + failure.what());
    connection.close(options_.failure_message);
  } catch (...) {
    notice(std::string(connection.front()) + " connection " +
           std::to_string(connection.id()) + ": handler failed");
    connection.close(options_.failure_message);
  }
}

void ConnectionHub::notice(std::string_view text) const {
  if (!handlers_.on_notice) return;
  try {
    handlers_.on_notice(text);
  } catch (...) {
    // A failing log must not take the server down.
  }
}

}  // namespace quillmere::fronts
