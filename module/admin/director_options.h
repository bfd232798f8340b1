// The Director's options: access grants for single users, copying and
// moving messages between sub-boards, renaming the topic.
#ifndef QUILLMERE_MODULE_ADMIN_DIRECTOR_OPTIONS_H_
#define QUILLMERE_MODULE_ADMIN_DIRECTOR_OPTIONS_H_

namespace quimet {

// One command at the Director options prompt (sub-state 30).
void director_options_command();

// The user whose access is to be set (sub-state 31).
void take_grant_user();

// The new grant for that user (sub-state 33).
void take_grant_value();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_ADMIN_DIRECTOR_OPTIONS_H_
