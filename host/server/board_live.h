// The running board as the live tool sees it (host/control/live_board.h),
// made of the server's host, accounts, settings and board server.
#ifndef QUILLMERE_HOST_SERVER_BOARD_LIVE_H_
#define QUILLMERE_HOST_SERVER_BOARD_LIVE_H_

#include <memory>

#include "host/accounts/account_file.h"
#include "host/control/live_board.h"
#include "host/core/host.h"
#include "host/core/settings.h"

namespace quillmere::server {

class BoardServer;

// `host`, `accounts`, `settings` and `server` must outlive the result.
std::unique_ptr<control::LiveBoard> make_live_board(
    core::Host& host, accounts::AccountFile& accounts,
    const core::Settings& settings, BoardServer& server);

}  // namespace quillmere::server

#endif  // QUILLMERE_HOST_SERVER_BOARD_LIVE_H_
