# Tests of the window part: real widgets under the offscreen platform, driven with QTest.
rc_add_test(tst_progressbar SOURCES tst_progressbar.cpp LIBS rc_appgui rc_testsupport)
rc_add_test(tst_startup SOURCES tst_startup.cpp LIBS rc_appgui rc_testsupport)
rc_add_test(tst_mainwindow SOURCES tst_mainwindow.cpp LIBS rc_appgui rc_testsupport)
