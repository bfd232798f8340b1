// The timed upkeep: the message cap every minute and the daily routine.
#ifndef QUILLMERE_MODULE_ADMIN_UPKEEP_H_
#define QUILLMERE_MODULE_ADMIN_UPKEEP_H_

namespace quimet {

// Seconds between two runs of the message cap; start-up arms the first.
inline constexpr int kCapIntervalSeconds = 60;

// Keeps the number of stored messages under the cap: deletes at most one
// oldest message per run, then arms itself again for 60 seconds.
void cap_routine();

// Start-up, after the table is loaded: a sub-board whose stored messages
// run above its high number (its table was saved behind them) gets the
// highest stored number as its high number and its count recounted, with
// a console notice, so that every new posting finds its number free.
void mend_board_counters();

// The routine of the upkeep slot: purges retired sub-boards and, on the
// first day of a month, recounts the messages.
void daily_routine();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_ADMIN_UPKEEP_H_
