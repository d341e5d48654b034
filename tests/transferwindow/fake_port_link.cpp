// The comm tests' fake port driver, built into this test program as well.
#include "tests/comm/fake_port_driver.cpp"
