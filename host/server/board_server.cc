// The board on its fronts: see board_server.h.
#include "host/server/board_server.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include "host/core/console.h"
#include "host/fronts/pager.h"

namespace quillmere::server {
namespace {

// The connection's pager; null before the logon puts one in place.
fronts::Pager* pager_of(const fronts::Connection& connection) {
  // The cast also gives null when the stage is something other than a pager, so callers must test
  // the result.
  return dynamic_cast<fronts::Pager*>(connection.stage());
}

// A channel's output, written to its connection while the connection is
// there. Closing only asks the connection to close: it reports the hang-up
// later, from a handler of its own.
class ConnectionSink final : public core::ChannelSink {
 public:
  // The channel owns this sink, so a strong pointer here would keep a dead connection alive for as
  // long as the channel holds the sink.
  explicit ConnectionSink(std::weak_ptr<fronts::Connection> connection)
      : connection_(std::move(connection)) {}
  void write(std::string_view text) override {
    // Output for a connection that has gone is dropped without a word to the host.
    if (auto connection = connection_.lock()) connection->send(text);
  }
  void close() override {
    if (auto connection = connection_.lock()) connection->close();
  }
  bool set_key_mode(bool on) override {
    auto connection = connection_.lock();
    // With no connection, switching key mode on has failed, while switching it off counts as done
    // because nothing is left in that mode.
    if (connection == nullptr) return !on;
    bool done = connection->set_key_mode(on);
    // The full-screen editor draws its own screen: the pager stands aside.
    if (fronts::Pager* pager = pager_of(*connection)) {
      // The pager stands aside only if the connection really took key mode. When on is true but
      // done is false, it gets false and goes on paging.
      pager->set_key_mode(on && done);
    }
    return done;
  }

 private:
  std::weak_ptr<fronts::Connection> connection_;
};

}  // namespace

net::ServerOptions server_options(const core::Settings& settings) {
  net::ServerOptions options;
  options.address = settings.listen_address;
  options.port = settings.listen_port;
  options.max_connections = settings.max_channels;
  options.max_per_address = settings.connections_per_address;
  options.idle_timeout = core::idle_timeout(settings);
  return options;
}

BoardServer::BoardServer(core::Host& host, boost::asio::io_context& io,
                         core::AccountStore& accounts,
                         accounts::LogonGuard& guard,
                         accounts::LogonOptions logon,
                         net::ServerOptions options)
    : host_(host),
      io_(io),
      guard_(guard),
      accounts_(accounts),
      logon_timeout_(logon.logon_timeout),
      by_channel_(static_cast<std::size_t>(host.channel_count())),
      charset_choices_(static_cast<std::size_t>(host.channel_count())),
      logon_timers_(static_cast<std::size_t>(host.channel_count())),
      log_flush_timer_(io),
      ledger_(host.channel_count()) {
  auto menu = std::make_unique<accounts::HostDialogue>(accounts, *this, guard,
                                                       std::move(logon));
  // The host takes ownership on the next line, so the plain pointer is taken first. It stays good
  // only while the host keeps this menu.
  menu_ = menu.get();
  host_.set_menu(std::move(menu));
  fronts::HubHandlers handlers;
  handlers.on_open = [this](const auto& connection) { on_open(connection); };
  handlers.on_line = [this](fronts::Connection& connection, std::string line) {
    on_line(connection, std::move(line));
  };
  handlers.on_keys = [this](fronts::Connection& connection,
                            std::string_view bytes) {
    // The tag is the connection's channel number. It is negative once log_off(), on_close() or
    // close_everyone() has cut the tie, and input that still arrives after that must not reach
    // whoever has the channel next.
    int channel = connection.tag();
    if (channel < 0) return;
    ledger_.line_typed(channel);
    host_.deliver_keys(channel, bytes);
    if (after_line_) after_line_();
    // A sysop's note held while the full-screen editor ran goes out once
    // the editor has closed.
    core::Channel* ch = host_.channel(channel);
    // The channel is looked up after the keys were delivered, because they may have closed the
    // editor or ended the session.
    if (ch != nullptr && ch->open && ch->capture == nullptr)
      release_held_notes(channel);
  };
  handlers.on_close = [this](fronts::Connection& connection) {
    on_close(connection);
  };
  // A terminal type or a character-set agreement that arrives after the
  // connection opened changes the session's character set.
  handlers.on_terminal = [this](fronts::Connection& connection) {
    // This goes through charset_for(), so a character set the user chose still counts when the
    // terminal reports late.
    connection.set_charset(charset_for(connection));
    note_terminal(connection);
    spdlog::info("{} connection {}: terminal {}", connection.front(),
                 connection.id(),
                 core::printable(describe(connection.terminal())));
  };
  // Notices such as a connection turned away come as often as a client
  // connects: the bounded log keeps them from flooding the disk.
  handlers.on_notice = [this](std::string_view notice) {
    guard_.log().notice(notice);
  };
  // The hub comes first for two reasons: the telnet server is built on a reference to it, and the
  // options are read here before they are moved into that server.
  hub_ = std::make_unique<fronts::ConnectionHub>(
      io, static_cast<const fronts::FrontOptions&>(options),
      std::move(handlers));
  auto telnet =
      std::make_unique<net::TelnetServer>(io, std::move(options), *hub_);
  // Taken before the move into fronts_, which owns the server from then on.
  telnet_ = telnet.get();
  fronts_.push_back(std::move(telnet));
}

BoardServer::~BoardServer() = default;

void BoardServer::add_front(std::unique_ptr<fronts::Front> front) {
  // start() walks the list once, as it stands, so a front has to be added before that call to be
  // started by it.
  fronts_.push_back(std::move(front));
}

// A flood that stops is still summarised soon after its minute, not only
// when the next line comes.
void BoardServer::flush_log_later() {
  log_flush_timer_.expires_after(std::chrono::seconds(10));
  log_flush_timer_.async_wait([this](const boost::system::error_code& error) {
    // Cancelling the timer ends up here with an error. Returning without setting it again breaks
    // the chain; otherwise the timer would keep the io_context busy after close_everyone().
    if (error) return;
    guard_.log().flush();
    flush_log_later();
  });
}

boost::system::error_code BoardServer::start(std::string* failed_front) {
  flush_log_later();
  for (auto& front : fronts_) {
    if (boost::system::error_code error = front->start()) {
      if (failed_front != nullptr) *failed_front = front->name();
      // One front that cannot start fails the whole start. The fronts before it in the list are
      // already accepting, so they are told to stop.
      stop_accepting();
      return error;
    }
  }
  return {};
}

uint16_t BoardServer::port_of(std::string_view name) const {
  for (const auto& front : fronts_) {
    if (front->name() == name) return front->port();
  }
  // Zero stands for a name that matches no front.
  return 0;
}

void BoardServer::stop_accepting() {
  for (auto& front : fronts_) front->stop_accepting();
}

void BoardServer::on_open(
    const std::shared_ptr<fronts::Connection>& connection) {
  // The ban is tested before a channel is asked for, so a banned address cannot use up channels by
  // calling again and again.
  if (auto ban = guard_.ban_left(connection->remote_address());
      ban.count() > 0) {
    guard_.log().refused_connection(connection->remote_address(), ban);
    connection->close(
        "\rToo many failed logons from your address. Please call again "
        "later.\r");
    return;
  }
  // Set before the channel opens, so text written from then on already has a character set.
  // charset_for() is not needed yet, since no user has made a choice on this connection.
  connection->set_charset(fronts::choose_charset(connection->terminal()));
  int channel =
      host_.open_channel(std::make_unique<ConnectionSink>(connection));
  if (channel < 0) {
    spdlog::warn("refused connection from {}: every channel is taken",
                 connection->remote_address());
    connection->close("\rAll lines are busy. Please call again later.\r");
    return;
  }
  // The tag leads from the connection to its channel and by_channel_ leads back. Both must be in
  // place before the steps below: note_terminal() reads the tag, and start_logon_timer() uses the
  // result of connection_of() without a null test.
  connection->set_tag(channel);
  by_channel_[static_cast<std::size_t>(channel)] = connection;
  note_terminal(*connection);
  ledger_.opened(channel, connection->front(), connection->remote_address());
  // Set here for the first line typed; on_line() renews it after each line.
  connection->set_line_limit(
      static_cast<std::size_t>(host_.channel(channel)->input_limit));
  start_logon_timer(channel);
  fronts::FrontLogon logon = connection->logon();
  // A front that has already settled who is calling passes the user id, and the menu then greets
  // that user as logged on. Without any such news the caller gets the ordinary greeting.
  switch (logon.kind) {
    case fronts::FrontLogon::Kind::kNone:
      return menu_->greet(host_, channel);
    case fronts::FrontLogon::Kind::kSignUp:
      return menu_->greet_sign_up(host_, channel);
    case fronts::FrontLogon::Kind::kUser:
      return menu_->greet_logged_on(host_, channel, logon.user_id);
  }
}

// A caller who has not logged on when the time allowed is up is told so
// and disconnected, so idle or stalling clients cannot hold the channels.
void BoardServer::start_logon_timer(int channel) {
  // A timeout of zero or less sets no limit on the logon.
  if (logon_timeout_.count() <= 0) return;
  auto& timer = logon_timers_[static_cast<std::size_t>(channel)];
  if (timer == nullptr)
    timer = std::make_unique<boost::asio::steady_timer>(io_);
  // Channel numbers are used again, so the timer remembers which connection it was set for.
  // Keeping the id and not the pointer also avoids holding a closed connection in memory until the
  // timer fires.
  uint64_t id = connection_of(channel)->id();
  // The timer object is kept for the channel's later callers. Setting a new expiry cancels a wait
  // still pending from an earlier one.
  timer->expires_after(logon_timeout_);
  timer->async_wait(
      [this, channel, id](const boost::system::error_code& error) {
        // A cancel from hang_up() arrives as an error and is ignored.
        if (!error) on_logon_timer(channel, id);
      });
}

void BoardServer::on_logon_timer(int channel, uint64_t connection_id) {
  std::shared_ptr<fronts::Connection> connection = connection_of(channel);
  // A timer set for connection 17 that finds connection 18 on the channel must leave it alone. A
  // caller who has logged on meanwhile is left alone too.
  if (connection == nullptr || connection->id() != connection_id ||
      menu_->logged_on(host_, channel)) {
    return;
  }
  guard_.log().kicked(connection->remote_address(), "no logon in time");
  // The tag is left in place, so the channel is freed by on_close() when the connection reports
  // its end.
  connection->close("\rNo logon within the time allowed: disconnecting.\r");
}

void BoardServer::note_terminal(fronts::Connection& connection) {
  const int channel = connection.tag();
  // A connection without a channel has nowhere to keep these facts. on_open() calls again once the
  // tag is set.
  if (core::Channel* ch = channel < 0 ? nullptr : host_.channel(channel)) {
    const fronts::TerminalFacts facts = connection.terminal();
    ch->columns = facts.columns;
    ch->rows = facts.rows;
    ch->terminal_type = facts.type;
  }
}

void BoardServer::on_line(fronts::Connection& connection, std::string line) {
  int channel = connection.tag();
  if (channel < 0) return;
  ledger_.line_typed(channel);
  host_.deliver_line(channel, line);
  if (after_line_) after_line_();
  // Looked up only now, because the line may have ended the session, and the limits below must
  // come from an open channel.
  core::Channel* ch = host_.channel(channel);
  if (ch == nullptr || !ch->open) return;
  if (ch->capture == nullptr) release_held_notes(channel);
  // What the line led to may allow a different length or wrap width for the next input, so both
  // are copied over after every line.
  connection.set_line_limit(static_cast<std::size_t>(ch->input_limit));
  connection.set_wrap_width(static_cast<std::size_t>(ch->wrap_width));
}

void BoardServer::on_close(fronts::Connection& connection) {
  int channel = connection.tag();
  if (channel < 0) return;
  // Cleared before the hang-up, so that nothing else this connection reports can act on the
  // channel, including a second close.
  connection.set_tag(-1);
  hang_up(channel);
}

void BoardServer::hang_up(int channel) {
  if (auto& timer = logon_timers_[static_cast<std::size_t>(channel)]) {
    // A timer that has already expired may have its handler queued, and cancelling cannot stop
    // that one. The checks in on_logon_timer() cover it.
    timer->cancel();
  }
  // The menu is told first, while the host has not yet hung up the channel it is asked about.
  menu_->hung_up(host_, channel);
  host_.hang_up(channel);
  by_channel_[static_cast<std::size_t>(channel)].reset();
  // The character set was this caller's choice; left in place, it would be applied to the next
  // caller on the channel.
  charset_choices_[static_cast<std::size_t>(channel)].reset();
  ledger_.closed(channel);
}

bool BoardServer::log_off(int channel, std::string_view message,
                          std::string_view reason) {
  std::shared_ptr<fronts::Connection> connection = connection_of(channel);
  if (connection == nullptr) return false;
  guard_.log().kicked(connection->remote_address(), reason);
  // The tag goes first, so the close reported later finds no channel in on_close() and cannot hang
  // up a new caller who got the same number. The local shared pointer keeps the connection usable
  // after hang_up() has cleared the table, and the message goes straight to it because the channel
  // is gone by then.
  connection->set_tag(-1);
  hang_up(channel);
  connection->close(message);
  return true;
}

void BoardServer::send_note(int channel, std::string_view note) {
  core::Channel* ch = host_.channel(channel);
  if (ch == nullptr || !ch->open) return;
  // Text sent now would land in the middle of the editor's screen. The ledger keeps it until
  // on_line() or the key handler sees that the capture has ended.
  if (ch->capture != nullptr) {
    ledger_.hold_note(channel, std::string(note));
    return;
  }
  host_.send_direct(channel, note);
}

void BoardServer::release_held_notes(int channel) {
  for (const std::string& note : ledger_.take_notes(channel)) {
    host_.send_direct(channel, note);
  }
}

void BoardServer::close_everyone(std::string_view message) {
  // Accepting ends before the loop, so no new caller can take a channel the loop has already
  // passed.
  stop_accepting();
  log_flush_timer_.cancel();
  // The timer that flushes the log was just cancelled, so what is still waiting there is written
  // out by hand.
  guard_.log().flush();
  for (int channel = 0; channel < host_.channel_count(); ++channel) {
    std::shared_ptr<fronts::Connection> connection = connection_of(channel);
    if (connection == nullptr) continue;
    // The same order as in log_off(): untie, hang up, then close with the message.
    connection->set_tag(-1);
    hang_up(channel);
    connection->close(message);
  }
  // Callers still logging on at a front (not yet on a channel).
  hub_->close_all(message);
}

fronts::Charset BoardServer::charset_for(
    const fronts::Connection& connection) const {
  const int channel = connection.tag();
  std::optional<fronts::Charset> choice;
  if (channel >= 0 &&
      static_cast<std::size_t>(channel) < charset_choices_.size())
    choice = charset_choices_[static_cast<std::size_t>(channel)];
  // An empty choice leaves the decision to what the terminal reports, which is also the case for a
  // connection without a channel.
  return fronts::choose_charset(connection.terminal(), choice);
}

void BoardServer::apply_terminal_settings(
    int channel, const core::TerminalSettings& settings) {
  std::shared_ptr<fronts::Connection> connection = connection_of(channel);
  if (connection == nullptr) return;
  // A reference into the table, so the choice outlives this call and is found again when the
  // terminal reports later. It must be stored before set_charset() below, as charset_for() reads
  // it from there.
  std::optional<fronts::Charset>& choice =
      charset_choices_[static_cast<std::size_t>(channel)];
  switch (settings.charset) {
    case core::CharsetSetting::kAutomatic:
      choice.reset();
      break;
    case core::CharsetSetting::kUtf8:
      choice = fronts::Charset::kUtf8;
      break;
    case core::CharsetSetting::kCp437:
      choice = fronts::Charset::kCp437;
      break;
  }
  connection->set_charset(charset_for(*connection));
  connection->set_colour(settings.colour);
  fronts::Pager* pager = pager_of(*connection);
  if (pager == nullptr) {
    // The pager lives in the connection, so it may look at it.
    fronts::Connection* terminal_of = connection.get();
    // Capturing the shared pointer here would make a cycle, the connection owning the pager and
    // the pager the connection, and neither would ever be freed.
    auto made = std::make_unique<fronts::Pager>(
        [terminal_of] { return terminal_of->terminal(); });
    // Taken before the move, because the settings below still need the pager after the connection
    // owns it. Later calls find it through pager_of() and only change its settings.
    pager = made.get();
    connection->set_stage(std::move(made));
  }
  pager->set_rows(settings.rows == core::kRowsAutomatic ? fronts::kTerminalRows
                                                        : settings.rows);
  // A caller with colour off takes no escape sequences from the pager
  // either.
  pager->set_erase_prompt(settings.colour);
}

bool BoardServer::understands_ansi(int channel) const {
  std::shared_ptr<fronts::Connection> connection = connection_of(channel);
  return connection != nullptr &&
         fronts::understands_ansi(connection->terminal());
}

std::shared_ptr<fronts::Connection> BoardServer::connection_of(
    int channel) const {
  // A number outside the table gives null, just as a connection that has gone does, so callers
  // have one test to make.
  if (channel < 0 || static_cast<std::size_t>(channel) >= by_channel_.size())
    return nullptr;
  return by_channel_[static_cast<std::size_t>(channel)].lock();
}

void BoardServer::set_echo(int channel, bool on) {
  if (auto connection = connection_of(channel)) connection->set_echo(on);
}

// The guard answers as it answers the dialogue; SSH tells the caller only
// yes or no, so a throttled, locked or banned attempt is a refusal like a
// wrong password.
void BoardServer::check_password(const std::string& user_id,
                                 std::string password,
                                 const std::string& address, Checked done) {
  // The check may finish after this function has returned, so the callback is moved into the
  // handler instead of being referred to.
  guard_.check(
      address, user_id, password,
      [done = std::move(done)](accounts::LogonOutcome outcome) {
        // The account is tested as well as the verdict because it is dereferenced next. The id
        // handed on is the one in the account, not the one the caller typed.
        bool accepted = outcome.verdict == accounts::LogonVerdict::kAccepted &&
                        outcome.account.has_value();
        done(accepted ? std::optional<std::string>(outcome.account->user_id)
                      : std::nullopt);
      });
  // This wipes the function's own copy, so it has to follow the call that reads it. Unlike a plain
  // memset, sodium_memzero is not dropped by the optimiser when the memory is not read again.
  sodium_memzero(password.data(), password.size());
}

std::optional<std::string> BoardServer::key_owner(const std::string& user_id,
                                                  std::string_view key) {
  std::optional<core::Account> account = accounts_.find(user_id);
  if (!account) return std::nullopt;
  for (const std::string& held : account->ssh_keys) {
    // The whole stored key must equal the one offered. An unknown user and a key not held give the
    // same empty answer, so the result does not tell which it was.
    if (held == key) return account->user_id;
  }
  return std::nullopt;
}

std::string BoardServer::address_of(int channel) const {
  auto connection = connection_of(channel);
  // A question mark stands in when the connection has gone, so the text is usable without a test.
  return connection != nullptr ? connection->remote_address() : "?";
}

std::string BoardServer::front_of(int channel) const {
  auto connection = connection_of(channel);
  return connection != nullptr ? std::string(connection->front()) : "?";
}

}  // namespace quillmere::server
