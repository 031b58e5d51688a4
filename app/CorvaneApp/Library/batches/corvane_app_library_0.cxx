/* Sources of corvane_app_library compiled as one; written by corvane_finish_unity(). */

#include "app/CorvaneApp/Library/ChannelList.cpp"
#include "app/CorvaneApp/Library/ElidedLabel.cpp"
#include "app/CorvaneApp/Library/IdentifiedList.cpp"
#include "app/CorvaneApp/Library/LibraryBody.cpp"
#include "app/CorvaneApp/Library/LibraryGeometry.cpp"
#include "app/CorvaneApp/Library/LibraryInspector.cpp"
#include "app/CorvaneApp/Library/LibrarySidebar.cpp"
#include "app/CorvaneApp/Library/LibraryWords.cpp"
