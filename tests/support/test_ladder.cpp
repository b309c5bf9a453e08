#include "tests/support/test_ladder.h"

#include "tests/support/temp_dir.h"

void write_test_ladder(const std::string& base_folder) {
  write_file(base_folder + "/nflash/rl270e/sys/plc.ldx",
             "PLC VER1.1\r\nTEST LADDER\r\nINSTR NUM: 2\r\n"
             "N0001   END1\r\nN0002   END2\r\n"
             "\r\n\r\nPLC_INFO\r\n\r\nTEST\r\n\r\n\r\n\r\n");
}
