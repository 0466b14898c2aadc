#pragma once
// Qt's own texts (standard buttons, the colour chooser, the file picker, the edit boxes' context
// menus) in Brazilian Portuguese, whatever the system locale: the program and its users are
// Brazilian.

namespace impresso {

// Loads Qt's Brazilian Portuguese translation (qtbase_pt_BR.qm, from Qt's translations folder)
// into the application, once, and makes the standard dialogs Qt's own: a desktop's native dialog
// would speak the desktop's language. False when the translation is not installed (Qt's English
// texts stay).
bool installQtTranslations();

}  // namespace impresso
