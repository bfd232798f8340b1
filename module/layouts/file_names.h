// Names of the module's files in the installation folder.
#ifndef QUILLMERE_MODULE_LAYOUTS_FILE_NAMES_H_
#define QUILLMERE_MODULE_LAYOUTS_FILE_NAMES_H_

namespace quimet {

inline constexpr char kDefinitionFileName[] = "QUIMET.MDF";
inline constexpr char kMessageFileName[] = "QUIMET.MCV";
inline constexpr char kMessagesFileName[] = "QUIMETMS.DAT";
inline constexpr char kUsersFileName[] = "QUIMETUS.DAT";
inline constexpr char kTableFileName[] = "QUIMETMC.DAT";

}  // namespace quimet

#endif  // QUILLMERE_MODULE_LAYOUTS_FILE_NAMES_H_
