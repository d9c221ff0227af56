#pragma once

namespace quarn::shell::gtk {

// The indicator library of newer releases (0.5.94, Debian 13) prints on every start that it is
// deprecated in favour of a successor that older releases lack. The person can do nothing about
// it and the app prints nothing unless something is wrong, so that one line is dropped; every
// other message of the library is printed as before. Installs once per process; main thread.
void drop_indicator_deprecation_notice();

}  // namespace quarn::shell::gtk
