/* Sources of corvane_app_library compiled as one; written by corvane_finish_unity(). */

#include "app/CorvaneApp/Library/PageDelegate.cpp"
#include "app/CorvaneApp/Library/PageModel.cpp"
#include "app/CorvaneApp/Library/PageView.cpp"
#include "app/CorvaneApp/Library/PlayerBar.cpp"
#include "app/CorvaneApp/Library/RecordingsPage.cpp"
#include "app/CorvaneApp/Library/RecordingsPageHeader.cpp"
#include "app/CorvaneApp/Library/SavePanel.cpp"
#include "app/CorvaneApp/Library/SpeechActions.cpp"
