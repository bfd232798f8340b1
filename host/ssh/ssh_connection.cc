// One SSH caller: see ssh_connection.h for the states.
//
// libssh's callbacks run inside libssh's own calls (the key exchange, the
// reading of messages); they only note what happened. pump() makes those
// calls, then acts on the notes outside libssh: typed input is turned into
// lines and delivered, the hub is told of the shell, output goes into the
// channel, and the descriptor is watched again.
#include "host/ssh/ssh_connection.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cctype>
#include <utility>

#include "host/fronts/terminal_text.h"
#include "host/install/ssh_keys.h"

namespace quillmere::ssh {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// Refused requests (channels, forwarding, exec) a connection may make
// before it is closed: a client that keeps asking is not a terminal.
constexpr int kMaxRefusals = 16;
// The most bytes put into the channel by one write.
constexpr std::size_t kMostPerWrite = 32 * 1024;

bool is_new(std::string_view user) {
  if (user.size() != 3) return false;
  return std::toupper(static_cast<unsigned char>(user[0])) == 'N' &&
         std::toupper(static_cast<unsigned char>(user[1])) == 'E' &&
         std::toupper(static_cast<unsigned char>(user[2])) == 'W';
}

bool names_utf8(std::string_view locale) {
  std::string folded;
  for (char c : locale) {
    if (c != '-') folded.push_back(static_cast<char>(std::tolower(c)));
  }
  return folded.find("utf8") != std::string::npos;
}

SshConnection& of(void* self) { return *static_cast<SshConnection*>(self); }

// What a request carries. libssh marks these message accessors old in
// favour of its server callbacks, but a callback must answer at once, and
// the password is checked off the loop: only a message can be answered
// later. (With server callbacks set, libssh answers every message they do
// not take itself, so the front takes everything as messages.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::string message_password(ssh_message message) {
  const char* password = ssh_message_auth_password(message);
  return password != nullptr ? password : "";
}
ssh_key message_pubkey(ssh_message message) {
  return ssh_message_auth_pubkey(message);
}
int message_pubkey_state(ssh_message message) {
  return ssh_message_auth_publickey_state(message);
}
fronts::TerminalFacts message_pty(ssh_message message,
                                  fronts::TerminalFacts facts) {
  const char* term = ssh_message_channel_request_pty_term(message);
  facts.type = fronts::terminal_type_of(term != nullptr ? term : "");
  facts.columns =
      fronts::clamped_columns(ssh_message_channel_request_pty_width(message));
  facts.rows =
      fronts::clamped_rows(ssh_message_channel_request_pty_height(message));
  return facts;
}
fronts::TerminalFacts message_window(ssh_message message,
                                     fronts::TerminalFacts facts) {
  facts.columns =
      fronts::clamped_columns(ssh_message_channel_request_pty_width(message));
  facts.rows =
      fronts::clamped_rows(ssh_message_channel_request_pty_height(message));
  return facts;
}
#pragma GCC diagnostic pop

std::string text_or_empty(const char* text) {
  return text != nullptr ? text : "";
}

}  // namespace

SshConnection::SshConnection(asio::ip::tcp::socket socket, uint64_t id,
                             std::string remote_address, SshSettings settings,
                             ssh_bind bind, SshLogon& logon,
                             fronts::ConnectionHub& hub,
                             std::shared_ptr<LogonTurns> turns)
    : Connection(id, std::move(remote_address)),
      socket_(std::move(socket)),
      watch_(socket_.get_executor()),
      logon_timer_(socket_.get_executor()),
      idle_timer_(socket_.get_executor()),
      close_timer_(socket_.get_executor()),
      settings_(std::move(settings)),
      bind_(bind),
      logon_checker_(logon),
      hub_(hub),
      turns_(std::move(turns)),
      assembler_(settings_.line_limit),
      last_input_(Clock::now()) {}

SshConnection::~SshConnection() {
  if (pending_auth_ != nullptr) ssh_message_free(pending_auth_);
  if (session_ != nullptr) ssh_free(session_);
}

// ---- Starting --------------------------------------------------------------

void SshConnection::start() {
  session_ = ssh_new();
  if (session_ == nullptr) return shut_down();
  error_code error;
  socket_.non_blocking(true, error);
  const int fd = socket_.release(error);
  if (error) return shut_down();
  const int watched = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (ssh_bind_accept_fd(bind_, session_, fd) != SSH_OK) {
    // Only a descriptor libssh did not take is closed here.
    if (ssh_get_fd(session_) != fd) ::close(fd);
    if (watched >= 0) ::close(watched);
    return shut_down();
  }
  if (watched < 0) return shut_down();
  watch_.assign(watched, error);
  if (error) {
    ::close(watched);
    return shut_down();
  }
  ssh_set_blocking(session_, 0);
  ssh_set_auth_methods(session_, SSH_AUTH_METHOD_PASSWORD |
                                     SSH_AUTH_METHOD_PUBLICKEY |
                                     SSH_AUTH_METHOD_INTERACTIVE);
  logon_timer_.expires_after(settings_.logon_timeout);
  logon_timer_.async_wait([self = shared_from_this()](const error_code& e) {
    self->on_logon_deadline(e);
  });
  pump();
}

void SshConnection::detach() {
  set_events(nullptr);
  shut_down();
}

// ---- Driving libssh --------------------------------------------------------

void SshConnection::watch() {
  if (state_ == State::kClosed) return;
  if (!read_waiting_) {
    read_waiting_ = true;
    watch_.async_wait(asio::posix::stream_descriptor::wait_read,
                      [self = shared_from_this()](const error_code& error) {
                        self->read_waiting_ = false;
                        self->on_ready(error, false);
                      });
  }
  if (!write_waiting_ && (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING)) {
    write_waiting_ = true;
    watch_.async_wait(asio::posix::stream_descriptor::wait_write,
                      [self = shared_from_this()](const error_code& error) {
                        self->write_waiting_ = false;
                        self->on_ready(error, true);
                      });
  }
}

void SshConnection::on_ready(const error_code& error, bool) {
  if (error || state_ == State::kClosed) return;
  if (state_ >= State::kOpen) return pump();
  turns_->wait_turn([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->pump();
  });
}

void SshConnection::pump() {
  if (pumping_ || state_ == State::kClosed) return;
  pumping_ = true;
  if (state_ == State::kKeyExchange) {
    const int done = ssh_handle_key_exchange(session_);
    if (done == SSH_ERROR) {
      pumping_ = false;
      return shut_down();
    }
    if (done == SSH_OK) state_ = State::kAuthenticating;
  }
  // Messages wait while a password is being checked: the next one may
  // depend on its answer.
  while (state_ != State::kKeyExchange && state_ != State::kClosed &&
         pending_auth_ == nullptr) {
    ssh_message message = ssh_message_get(session_);
    if (message == nullptr) break;
    handle_message(message);
  }
  pumping_ = false;
  if (state_ == State::kClosed) return;
  if (session_lost() || refusals_ > kMaxRefusals) return shut_down();
  if (shell_started_ && state_ == State::kSession) {
    state_ = State::kOpen;
    logon_timer_.cancel();
    last_input_ = Clock::now();
    if (settings_.idle_timeout.count() > 0) {
      arm_idle_timer(settings_.idle_timeout);
    }
    hub_.open(shared_from_this());
  }
  deliver_pending_lines();
  if (state_ == State::kOpen && terminal_changed_) {
    terminal_changed_ = false;
    report_terminal_changed();
  }
  if (peer_finished_ && state_ == State::kOpen) begin_close({});
  if (peer_finished_ && state_ < State::kOpen) return shut_down();
  flush_channel();
  finish_close_when_flushed();
  watch();
}

bool SshConnection::session_lost() const {
  if (session_ == nullptr) return true;
  if ((ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
    return true;
  }
  return state_ != State::kKeyExchange && ssh_is_connected(session_) == 0;
}

void SshConnection::handle_message(ssh_message message) {
  const int type = ssh_message_type(message);
  bool taken = false;
  if (type == SSH_REQUEST_AUTH && state_ == State::kAuthenticating) {
    taken = take_auth(message);
  } else if (type == SSH_REQUEST_CHANNEL_OPEN) {
    taken = take_channel_open(message);
  } else if (type == SSH_REQUEST_CHANNEL) {
    taken = take_channel_request(message);
  }
  if (taken) return;
  if (type == SSH_REQUEST_CHANNEL_OPEN || type == SSH_REQUEST_CHANNEL ||
      type == SSH_REQUEST_GLOBAL) {
    ++refusals_;
  }
  // Everything else is refused (a service request is granted).
  ssh_message_reply_default(message);
  ssh_message_free(message);
}

// Whether the message was answered (and freed, or kept for a later answer).
bool SshConnection::take_auth(ssh_message message) {
  const std::string user = text_or_empty(ssh_message_auth_user(message));
  switch (ssh_message_subtype(message)) {
    case SSH_AUTH_METHOD_NONE:
      if (!is_new(user)) return false;
      return accept_auth(message, {fronts::FrontLogon::Kind::kSignUp, {}});
    case SSH_AUTH_METHOD_PASSWORD:
      take_password(message, user, message_password(message));
      return true;
    case SSH_AUTH_METHOD_PUBLICKEY:
      return take_public_key(message, user);
    case SSH_AUTH_METHOD_INTERACTIVE:
      if (ssh_message_auth_kbdint_is_response(message) == 0) {
        ask_interactive(message, user);
        return true;
      }
      if (interactive_user_.empty() ||
          ssh_userauth_kbdint_getnanswers(session_) != 1) {
        return false;
      }
      take_password(message, interactive_user_,
                    text_or_empty(ssh_userauth_kbdint_getanswer(session_, 0)));
      return true;
    default:
      return false;
  }
}

bool SshConnection::accept_auth(ssh_message message, fronts::FrontLogon logon) {
  ssh_message_auth_reply_success(message, 0);
  ssh_message_free(message);
  logged_on(std::move(logon));
  return true;
}

// libssh checks the signature itself; a key offered without one is only a
// question whether it would do.
bool SshConnection::take_public_key(ssh_message message,
                                    const std::string& user) {
  ssh_key key = message_pubkey(message);
  const int state = message_pubkey_state(message);
  if (key == nullptr || is_new(user)) return false;
  if (state != SSH_PUBLICKEY_STATE_NONE && state != SSH_PUBLICKEY_STATE_VALID) {
    return false;
  }
  std::optional<std::string> owner =
      logon_checker_.key_owner(user, install::public_key_text(key));
  if (!owner) return false;
  if (state == SSH_PUBLICKEY_STATE_NONE) {
    ssh_message_auth_reply_pk_ok_simple(message);
    ssh_message_free(message);
    return true;
  }
  hub_.notice("ssh: " + *owner + " from " + remote_address() +
              " logged on with a public key");
  return accept_auth(message, {fronts::FrontLogon::Kind::kUser, *owner});
}

// One session channel, once logged on; anything else is refused.
bool SshConnection::take_channel_open(ssh_message message) {
  if (state_ != State::kSession || channel_ != nullptr ||
      ssh_message_subtype(message) != SSH_CHANNEL_SESSION) {
    return false;
  }
  channel_ = ssh_message_channel_request_open_reply_accept(message);
  ssh_message_free(message);
  if (channel_ == nullptr) {
    shut_down();
    return true;
  }
  ssh_channel_callbacks_struct& cb = channel_callbacks_;
  cb.userdata = this;
  cb.channel_data_function = &SshConnection::on_data;
  cb.channel_eof_function = &SshConnection::on_eof;
  cb.channel_close_function = &SshConnection::on_channel_close;
  ssh_callbacks_init(&cb);
  ssh_set_channel_callbacks(channel_, &cb);
  return true;
}

// A pty (its terminal type and size are taken), a shell (the board), a
// window change, and the locale; exec, subsystems, X11 and the rest are
// refused.
bool SshConnection::take_channel_request(ssh_message message) {
  if (channel_ == nullptr ||
      ssh_message_channel_request_channel(message) != channel_) {
    return false;
  }
  switch (ssh_message_subtype(message)) {
    case SSH_CHANNEL_REQUEST_PTY:
      facts_ = message_pty(message, facts_);
      has_pty_ = true;
      terminal_changed_ = true;
      break;
    case SSH_CHANNEL_REQUEST_WINDOW_CHANGE:
      facts_ = message_window(message, facts_);
      terminal_changed_ = true;
      break;
    case SSH_CHANNEL_REQUEST_SHELL:
      if (state_ != State::kSession || shell_started_) return false;
      shell_started_ = true;
      break;
    case SSH_CHANNEL_REQUEST_ENV:
      if (!take_locale(
              text_or_empty(ssh_message_channel_request_env_name(message)),
              text_or_empty(ssh_message_channel_request_env_value(message)))) {
        ssh_message_reply_default(message);  // not counted: clients send many
        ssh_message_free(message);
        return true;
      }
      break;
    default:
      return false;
  }
  ssh_message_channel_request_reply_success(message);
  ssh_message_free(message);
  return true;
}

// The locale a client passes on says whether its terminal speaks UTF-8;
// nothing else of its environment is taken.
bool SshConnection::take_locale(const std::string& name,
                                const std::string& value) {
  if (name != "LANG" && name != "LC_ALL" && name != "LC_CTYPE") return false;
  if (name == "LANG" && locale_from_lc_) return true;
  locale_from_lc_ = locale_from_lc_ || name != "LANG";
  facts_.utf8 =
      names_utf8(value) ? fronts::Utf8Support::kYes : fronts::Utf8Support::kNo;
  terminal_changed_ = true;
  return true;
}

// ---- Logging on ------------------------------------------------------------

void SshConnection::take_password(ssh_message message, std::string user,
                                  std::string password) {
  if (is_new(user)) {
    accept_auth(message, {fronts::FrontLogon::Kind::kSignUp, {}});
    return;
  }
  pending_auth_ = message;
  std::weak_ptr<SshConnection> weak = weak_from_this();
  logon_checker_.check_password(user, std::move(password), remote_address(),
                                [weak](std::optional<std::string> user_id) {
                                  if (auto self = weak.lock())
                                    self->finish_password(std::move(user_id));
                                });
}

void SshConnection::finish_password(std::optional<std::string> user_id) {
  ssh_message message = std::exchange(pending_auth_, nullptr);
  if (message == nullptr) return;
  if (state_ != State::kAuthenticating) {
    ssh_message_free(message);
    return;
  }
  if (user_id) {
    ssh_message_auth_reply_success(message, 0);
    ssh_message_free(message);
    logged_on({fronts::FrontLogon::Kind::kUser, std::move(*user_id)});
  } else if (++failures_ >= settings_.attempts) {
    // The last refusal is the disconnect itself, so the client does not
    // ask for another password first.
    ssh_message_free(message);
    ssh_session_set_disconnect_message(session_, "Too many failed logons.");
    hub_.notice("ssh: " + remote_address() +
                " closed after too many failed logons");
    return shut_down();
  } else {
    ssh_message_reply_default(message);
    ssh_message_free(message);
  }
  // Outside a pump (the check came back from the worker): the answer goes
  // out and the messages that waited for it are read.
  if (!pumping_) pump();
}

void SshConnection::ask_interactive(ssh_message message,
                                    const std::string& user) {
  if (is_new(user)) {
    accept_auth(message, {fronts::FrontLogon::Kind::kSignUp, {}});
    return;
  }
  interactive_user_ = user;
  const char* prompts[] = {"Password: "};
  char echo[] = {0};
  ssh_message_auth_interactive_request(message, "", "", 1, prompts, echo);
  ssh_message_free(message);
}

void SshConnection::logged_on(fronts::FrontLogon logon) {
  logon_ = std::move(logon);
  state_ = State::kSession;
}

// ---- libssh's callbacks ----------------------------------------------------

int SshConnection::on_data(ssh_session, ssh_channel, void* data, uint32_t size,
                           int, void* self) {
  SshConnection& c = of(self);
  if (c.state_ == State::kOpen) {
    c.pending_input_.append(static_cast<const char*>(data), size);
    c.last_input_ = Clock::now();
  }
  return static_cast<int>(size);
}

void SshConnection::on_eof(ssh_session, ssh_channel, void* self) {
  of(self).peer_finished_ = true;
}

void SshConnection::on_channel_close(ssh_session, ssh_channel, void* self) {
  of(self).peer_finished_ = true;
  of(self).peer_closed_channel_ = true;
}

// ---- Lines and output ------------------------------------------------------

bool SshConnection::set_key_mode(bool on) {
  if (on && !has_pty_) return false;
  if (on != key_mode_) (void)assembler_.erase_line();
  key_mode_ = on;
  return true;
}

// As a character-mode telnet client is served: each byte echoed as it is
// taken, and the echo of a line end sent before the reply to the line. No
// line is delivered once the connection is closing. In key mode the bytes
// go on as keys, also those after the line that turned key mode on.
void SshConnection::deliver_pending_lines() {
  std::string input = std::exchange(pending_input_, {});
  for (std::size_t at = 0; at < input.size(); ++at) {
    if (state_ != State::kOpen) return;
    if (key_mode_) {
      deliver_keys(std::string_view(input).substr(at));
      break;
    }
    switch (assembler_.push(static_cast<unsigned char>(input[at]))) {
      case fronts::LineAssembler::Action::kNothing:
        break;
      case fronts::LineAssembler::Action::kAppend:
        if (echo_) output_.append(assembler_.echo_text());
        break;
      case fronts::LineAssembler::Action::kErase:
        for (std::size_t i = 0; echo_ && i < assembler_.erased(); ++i) {
          output_.append(fronts::kEraseOnScreen);
        }
        break;
      case fronts::LineAssembler::Action::kLineEnd:
        output_.append("\r\n");
        deliver_line(assembler_.take_line());
        break;
      case fronts::LineAssembler::Action::kWrap:
        deliver_wrapped_line();
        break;
    }
  }
  if (!output_.empty()) schedule_flush();
}

// The word that moves is erased, and shown again after the reply to the
// line (the line editor's next prompt).
void SshConnection::deliver_wrapped_line() {
  if (echo_) output_.append(assembler_.wrap_echo());
  output_.append("\r\n");
  std::string moved(assembler_.echo_text());
  deliver_line(assembler_.take_line());
  if (echo_ && state_ == State::kOpen) output_.append(moved);
}

void SshConnection::write_prepared(std::string_view prepared) {
  if (state_ != State::kOpen) return;
  fronts::append_terminal_text(prepared, output_);
  if (output_.size() > settings_.output_limit) return shut_down();
  schedule_flush();
}

// Everything one handler produces goes into the channel together, after
// it.
void SshConnection::schedule_flush() {
  if (flush_scheduled_) return;
  flush_scheduled_ = true;
  asio::post(watch_.get_executor(), [self = shared_from_this()] {
    self->flush_scheduled_ = false;
    if (self->state_ == State::kClosed || self->pumping_) return;
    self->flush_channel();
    self->finish_close_when_flushed();
    self->watch();
  });
}

// As much as the client's window takes; the rest waits for its window to
// grow (read by the next pump).
void SshConnection::flush_channel() {
  if (channel_ == nullptr || state_ == State::kClosed) return;
  while (!output_.empty()) {
    const std::size_t window = ssh_channel_window_size(channel_);
    const std::size_t size = std::min({output_.size(), window, kMostPerWrite});
    if (size == 0) return;
    const int written = ssh_channel_write(channel_, output_.data(),
                                          static_cast<uint32_t>(size));
    if (written == SSH_ERROR) return shut_down();
    if (written <= 0) return;
    output_.erase(0, static_cast<std::size_t>(written));
  }
}

// ---- Timers ----------------------------------------------------------------

void SshConnection::arm_idle_timer(Clock::duration after) {
  idle_timer_.expires_after(after);
  idle_timer_.async_wait([self = shared_from_this()](const error_code& error) {
    self->on_idle_timer(error);
  });
}

void SshConnection::on_idle_timer(const error_code& error) {
  if (error || state_ != State::kOpen) return;
  Clock::duration idle = Clock::now() - last_input_;
  if (idle >= settings_.idle_timeout)
    return begin_close(settings_.idle_message);
  arm_idle_timer(settings_.idle_timeout - idle);
}

void SshConnection::on_logon_deadline(const error_code& error) {
  if (error || state_ >= State::kOpen) return;
  hub_.notice("ssh: " + remote_address() +
              " did not log on in time: disconnected");
  shut_down();
}

// ---- Closing ---------------------------------------------------------------

void SshConnection::close(std::string_view message) {
  if (state_ >= State::kClosing) return;
  // A caller still logging on has no terminal to tell.
  if (state_ != State::kOpen) return shut_down();
  begin_close(message);
}

void SshConnection::begin_close(std::string_view message) {
  fronts::append_terminal_text(message, output_);
  state_ = State::kClosing;
  idle_timer_.cancel();
  tell_ended();
  close_timer_.expires_after(settings_.close_linger);
  close_timer_.async_wait([self = shared_from_this()](const error_code& error) {
    if (!error) self->shut_down();
  });
  if (pumping_) return;  // the pump flushes and finishes
  flush_channel();
  finish_close_when_flushed();
  watch();
}

// Once the last output is in the channel, the channel is ended. The
// session ends when the client has closed its side of the channel too (a
// client that hears of the disconnect first may drop output it has not
// shown yet), when the session is lost, or at the linger deadline; without
// a channel, once libssh has written everything.
void SshConnection::finish_close_when_flushed() {
  if (state_ != State::kClosing || !output_.empty()) return;
  if (channel_ != nullptr && !channel_closed_) {
    channel_closed_ = true;
    ssh_channel_request_send_exit_status(channel_, 0);
    ssh_channel_send_eof(channel_);
    ssh_channel_close(channel_);
  }
  if (session_lost()) return shut_down();
  const bool writing = (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0;
  if (writing) return;  // watch() waits for the socket to take it
  if (channel_ != nullptr && !peer_closed_channel_) return;
  shut_down();
}

void SshConnection::shut_down() {
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  logon_timer_.cancel();
  idle_timer_.cancel();
  close_timer_.cancel();
  if (pending_auth_ != nullptr) {
    ssh_message_free(pending_auth_);
    pending_auth_ = nullptr;
  }
  tell_ended();
  error_code ignored;
  watch_.cancel(ignored);
  watch_.close(ignored);  // the duplicate; libssh closes its own
  if (session_ != nullptr) {
    ssh_disconnect(session_);
    ssh_free(session_);  // frees the channel too
    session_ = nullptr;
    channel_ = nullptr;
  }
  std::string().swap(output_);
  std::string().swap(pending_input_);
  report_closed();
}

void SshConnection::tell_ended() {
  if (ended_told_) return;
  ended_told_ = true;
  report_ended();
}

}  // namespace quillmere::ssh
