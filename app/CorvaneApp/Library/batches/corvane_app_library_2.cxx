/* Sources of corvane_app_library compiled as one; written by corvane_finish_unity(). */

#include "app/CorvaneApp/Library/SpeechDialogs.cpp"
#include "app/CorvaneApp/Library/StoreFooter.cpp"
