// Reader of the machine-key table data/panel/machine-keys.txt, shared by the
// generators of the ladder, the language files and the panel pictures. It
// checks the table against what the keyboard scan and the panel fix: the
// input bit of every key, the lamp outputs, unique symbols.
#pragma once

#include <string>
#include <vector>

namespace keymap {

constexpr int MACHINE_KEYS = 41;   // keys 0-40 reach the ladder
constexpr int PANEL_CELLS = 42;    // and the operator-panel toggle, 41
constexpr int KEYPAD_LAMPS = 9;
constexpr size_t SYMBOL_MAX = 5;

// A PLC bit address such as X20.0; byte -1 for none ("-").
struct Bit {
  char area = 0;
  int byte = -1;
  int bit = 0;
  bool none() const { return byte < 0; }
  std::string text() const;  // "X20.0", or "-"
};

struct Key {
  int index = -1;
  Bit input;               // X(20 + index / 8).(index % 8); none for the toggle
  Bit lamp;                // none for keys without a lamp
  std::string symbol;
  std::string legend[2];   // ENG, CHI; "\n" already turned into a line break
  std::string name[2];     // ENG, CHI
  std::string use;
};

struct KeypadLamp {
  int index = -1;
  Bit output;
  std::string symbol;
  std::string name[2];
  std::string use;
};

struct Table {
  std::vector<Key> keys;            // by index, 0-41
  std::vector<KeypadLamp> lamps;    // by index, 0-8
  // The key or keypad lamp whose symbol this is; null when none.
  const Key* key_by_symbol(const std::string& symbol) const;
  const KeypadLamp* lamp_by_symbol(const std::string& symbol) const;
};

// The fixed wiring: the input of machine key i, the lamp output of machine
// key i (none for keys without a lamp), the output of keypad lamp i.
Bit fixed_input(int key);
Bit fixed_key_lamp(int key);
Bit fixed_keypad_lamp(int lamp);

// Reads and checks the table; problems go to errors as "path:line: text".
bool load(const std::string& path, Table* table, std::vector<std::string>* errors);

}  // namespace keymap
