// The running board for the sysop's live tool.
#include "host/server/board_live.h"

#include <algorithm>
#include <filesystem>

#include "host/core/console.h"
#include "host/server/board_server.h"

namespace quillmere::server {
namespace {

namespace fs = std::filesystem;

// Where the user at `ch` is, in the words of `quillmere who`.
std::string where_of(const core::Host& host, const core::Channel& ch) {
  // The order decides what is shown when several states hold. A caller with module_state 3 and a
  // capture shows as "editor"; without the capture the title of module 3 is shown, or "a module"
  // if the host has no record for it.
  if (!ch.logged_on) return "logon";
  if (ch.capture != nullptr) return "editor";
  if (ch.user.module_state <= 0) return "top menu";
  host::ModuleRecord* record = host.module(ch.user.module_state);
  return record != nullptr ? std::string(record->title) : "a module";
}

// The home's record files as a sysop sees them on disk: every SQLite
// database the record engine keeps, with its write-ahead log.
std::vector<std::pair<std::string, uint64_t>> record_file_sizes(
    const fs::path& home) {
  std::vector<std::pair<std::string, uint64_t>> sizes;
  std::error_code error;
  // Passing the error code makes a home that cannot be opened give an empty list instead of an
  // exception.
  for (const fs::directory_entry& entry : fs::directory_iterator(home, error)) {
    const std::string name = entry.path().filename().string();
    bool record_file = name.ends_with(".DAT") || name.ends_with(".DAT-wal") ||
                       name.ends_with(".db") || name.ends_with(".db-wal");
    // The name alone is not enough: a folder called something.db is left out too.
    if (!record_file || !entry.is_regular_file(error)) continue;
    sizes.emplace_back(name, entry.file_size(error));
  }
  // Directory order is unspecified. The pairs sort by name first, so the sysop sees the same order
  // on each call.
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

using control::BoardStatus;
using control::LiveBoard;
using control::SessionView;

class BoardLive final : public LiveBoard {
 public:
  BoardLive(core::Host& host, accounts::AccountFile& accounts,
            const core::Settings& settings, BoardServer& server)
      : host_(host),
        accounts_(accounts),
        settings_(settings),
        server_(server) {}

  core::Host& host() override { return host_; }
  accounts::AccountFile& accounts() override { return accounts_; }
  const core::Settings& settings() const override { return settings_; }

  std::vector<SessionView> sessions() const override {
    std::vector<SessionView> list;
    // Read once, so every idle time in the list is measured against the same moment.
    auto now = std::chrono::steady_clock::now();
    for (int channel = 0; channel < host_.channel_count(); ++channel) {
      const SessionEntry* entry = server_.ledger().entry(channel);
      const core::Channel* ch = host_.channel(channel);
      // The ledger and the host must both have the channel open, as the view takes fields from
      // each.
      if (entry == nullptr || !entry->open || ch == nullptr || !ch->open)
        continue;
      SessionView view;
      view.channel = channel;
      // Before the logon there is no account to name, so user_id keeps its default.
      if (ch->logged_on) view.user_id = ch->account.user_id;
      view.front = entry->front;
      view.address = entry->address;
      view.connected_since = entry->since;
      // The cast drops fractions: 59.9 seconds idle shows as 59.
      view.idle = std::chrono::duration_cast<std::chrono::seconds>(
          now - entry->last_line);
      view.where = where_of(host_, *ch);
      list.push_back(std::move(view));
    }
    return list;
  }

  BoardStatus status() const override {
    BoardStatus status;
    status.uptime = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now() - server_.ledger().started());
    for (int channel = 0; channel < host_.channel_count(); ++channel) {
      const core::Channel* ch = host_.channel(channel);
      // Each channel counts as either free or a connection, and users_on is a part of the
      // connections. With 8 channels, 3 open and 2 of those logged on, the result is 5 free, 3
      // connections and 2 users.
      if (ch == nullptr || !ch->open) {
        ++status.channels_free;
        continue;
      }
      ++status.connections;
      if (ch->logged_on) ++status.users_on;
    }
    status.lines_served = server_.ledger().lines_served();
    status.record_files = record_file_sizes(settings_.home);
    return status;
  }

  bool log_off(std::string_view user_id, std::string_view message,
               std::string_view reason) override {
    int channel = host_.channel_of(user_id);
    if (channel < 0) return false;
    std::string last(message);
    // The message is put on a line of its own: "Bye" gets a carriage return at both ends, and one
    // that already ends in a carriage return does not get a second there. An empty message stays
    // empty, so nothing is sent before the close.
    if (!last.empty() && last.back() != '\r') last += '\r';
    if (!last.empty()) last.insert(last.begin(), '\r');
    // This can still be false for a user the host knows, when the server finds no connection
    // behind the channel.
    return server_.log_off(channel, last, reason);
  }

  int broadcast(std::string_view text) override {
    const std::string note = "\r" + std::string(text) + "\r";
    int reached = 0;
    for (int channel = 0; channel < host_.channel_count(); ++channel) {
      const core::Channel* ch = host_.channel(channel);
      // Callers still at the logon are passed over and not counted.
      if (ch == nullptr || !ch->open || !ch->logged_on) continue;
      server_.send_note(channel, note);
      // A caller in the editor counts as reached although send_note() only holds the note until
      // the editor closes.
      ++reached;
    }
    return reached;
  }

  void apply_terminal_settings(
      int channel, const core::TerminalSettings& settings) override {
    server_.apply_terminal_settings(channel, settings);
  }

 private:
  core::Host& host_;
  accounts::AccountFile& accounts_;
  const core::Settings& settings_;
  BoardServer& server_;
};

}  // namespace

std::unique_ptr<control::LiveBoard> make_live_board(
    core::Host& host, accounts::AccountFile& accounts,
    const core::Settings& settings, BoardServer& server) {
  return std::make_unique<BoardLive>(host, accounts, settings, server);
}

}  // namespace quillmere::server
