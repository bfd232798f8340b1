// The host's line editor, as a module hands a user to it.
#ifndef QUILLMERE_MODULE_HOST_EDITOR_H_
#define QUILLMERE_MODULE_HOST_EDITOR_H_

#include <cstdint>

namespace host {

// Bit of the completion status: the user abandoned the text.
inline constexpr uint16_t kEditorAbandoned = 0x100;

// Called once when the editor ends, with the user's channel current. The
// routine first calls editor_done with that channel.
using EditorCompletion = int16_t (*)(uint16_t status);

// Hands the current user to the editor. From now on every line of the user
// goes to the editor until the user saves or abandons; then `completion` is
// called once. `text` holds the text to start from and receives the final
// text, NUL-terminated, of at most `longest_text` characters. When `subject`
// is not null the user is offered it for change first; it receives at most
// `subject_size` - 1 characters. `flags` are the module's hints (0x20: the
// text is a sub-board description; 0x40: an edit; 0x08: a reply). Both
// buffers must stay valid until the completion routine runs.
void start_editor(int longest_text, char* text, int subject_size, char* subject,
                  EditorCompletion completion, uint16_t flags);

// Ends the editor's hold on `channel`'s input.
void editor_done(int channel);

}  // namespace host

#endif  // QUILLMERE_MODULE_HOST_EDITOR_H_
