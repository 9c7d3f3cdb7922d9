# The dialogs' window tests, one file per window.
ui_window_test(ui_login_dialog_test LoginDialogTest.cpp)
ui_window_test(ui_user_dialog_test UserDialogTest.cpp)
ui_window_test(ui_setting_dialog_test SettingDialogTest.cpp)
ui_window_test(ui_message_dialog_test MessageDialogTest.cpp)
