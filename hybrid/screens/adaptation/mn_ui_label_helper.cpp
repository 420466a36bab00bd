// The label helper and the click delay are data holders; this file gives
// them an object file of their own in the library.
#include "hybrid/screens/adaptation/mn_ui_label_helper.h"
