#pragma once
// The user's base folders of the XDG base directory rules: the variable when it holds an absolute
// path, else the default under the home folder.
#include <QString>

namespace impresso::xdg {

QString configHome();  // $XDG_CONFIG_HOME, or ~/.config
QString dataHome();    // $XDG_DATA_HOME, or ~/.local/share

}  // namespace impresso::xdg
