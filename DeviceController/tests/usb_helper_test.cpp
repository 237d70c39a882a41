/*
 * Checks how an earbud is recognised and its volume found: USB ids are built and parsed, compared
 * with the ids from the settings, and mount points are looked up by device number. Most tests walk
 * a table of inputs and expected values. The default ids tie the parts together, since the udev
 * rules file has to name the same pair that the filter falls back to when the settings hold
 * nothing usable.
 */
#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "devicecontroller/EarbudUsbIds.h"
#include "devicecontroller/MountTable.h"
#include "devicecontroller/USBHelper.h"
#include "olvo/debug_output.h"
#include "olvo/settings_store.h"

namespace {

TEST(UsbHelperTest, UsbIdHasTheKeyShapeInUpperCase) {
  struct Case {
    WORD vid, pid;
    const wchar_t* serial;
    const wchar_t* port;
    const wchar_t* expected;
  } cases[] = {
      {0x1A2B, 0x3C4D, L"abc123", L"1-4", L"USB\\VID_1A2B&PID_3C4D\\ABC123"},
      {0x0001, 0x00ff, L"X", L"1-4", L"USB\\VID_0001&PID_00FF\\X"},
      // Serials that cannot be a key part: the port path stands in.
      {0x1A2B, 0x3C4D, L"", L"1-4.2", L"USB\\VID_1A2B&PID_3C4D\\1-4.2"},
      {0x1A2B, 0x3C4D, L"AB\\CD", L"1-4.2", L"USB\\VID_1A2B&PID_3C4D\\1-4.2"},
      {0x1A2B, 0x3C4D, L"AB&PID_0000", L"2-1", L"USB\\VID_1A2B&PID_3C4D\\2-1"},
      {0x1A2B, 0x3C4D, L"AB CD", L"2-1", L"USB\\VID_1A2B&PID_3C4D\\2-1"},
      {0x1A2B, 0x3C4D, L"\u00e9t\u00e9", L"2-1", L"USB\\VID_1A2B&PID_3C4D\\2-1"},
  };
  for (const auto& c : cases) {
    // Ids are padded to four upper-case digits, so 0x00ff becomes 00FF. A backslash in a serial
    // would add a part to the key and an ampersand could pass for another field, so such serials
    // give way to the port path.
    const CString id = USBHelper::MakeUsbId(c.vid, c.pid, c.serial, c.port);
    EXPECT_EQ(id, CString(c.expected)) << c.expected;
    // Parsing the finished key must give back the numbers it was built from, whichever last part
    // was chosen.
    EXPECT_EQ(USBHelper::GetVID(id), c.vid) << c.expected;
    EXPECT_EQ(USBHelper::GetPID(id), c.pid) << c.expected;
  }
}

TEST(UsbHelperTest, VendorAndProductIdsOfIdentifiers) {
  struct Case {
    const wchar_t* id;
    WORD vid, pid;
  } cases[] = {
      {L"USB\\VID_1A2B&PID_3C4D\\X", 0x1A2B, 0x3C4D},
      {L"usb\\vid_1a2b&pid_3c4d\\x", 0x1A2B, 0x3C4D},
      {L"USB\\VID_1A2B&PID_3C4D&MI_01\\6&ABC&0&0001", 0x1A2B, 0x3C4D},
      {L"\\\\?\\USB#VID_1A2B&PID_3C4D#SER#{GUID}", 0x1A2B, 0x3C4D},
      {L"USB\\PID_3C4D\\X", 0, 0x3C4D},
      {L"ConnectMultiDevice", 0, 0},
      {L"", 0, 0},
      {L"USB\\VID_&PID_\\X", 0, 0},
  };
  for (const auto& c : cases) {
    // The same fields are found in lower case, with an interface suffix and in a path separated by
    // #. A missing or empty field gives 0, so 0 means that no id was found, and one field can be
    // missing without harm to the other.
    EXPECT_EQ(USBHelper::GetVID(c.id), c.vid) << CString(c.id);
    EXPECT_EQ(USBHelper::GetPID(c.id), c.pid) << CString(c.id);
  }
}

TEST(UsbHelperTest, HexToWord) {
  struct Case {
    const wchar_t* text;
    WORD value;
  } cases[] = {
      {L"1a2b", 0x1A2B}, {L"1A2B", 0x1A2B}, {L"0x3c4d", 0x3C4D}, {L"12G4", 0x12}, {L"", 0},
      {L"G", 0},         {L"0x", 0},        {L"12345", 0x2345},  {L"ffff", 0xFFFF},
  };
  // Reading stops at the first character that is not a hex digit: 12G4 gives 0x12, and G gives 0.
  // With too many digits the last four count, so 12345 gives 0x2345.
  for (const auto& c : cases) EXPECT_EQ(USBHelper::HexToWord(c.text), c.value) << CString(c.text);
}

// The ids the earbud filter compares come from the settings store when set
// there, so other hardware is matched without a rebuild.
TEST(EarbudUsbIdsTest, SettingsOverrideTheDefaultsOnlyWithUsableIds) {
  dctest::ScopedVerboseLog settings;
  const wchar_t key[] = L"Software\\Pellarin\\Olvo Nuvik";
  auto store = olvo::SettingsStore::ForCurrentUser();

  // Nothing is stored yet, so these are the defaults.
  EarbudUsbIds ids = EarbudUsbIds::FromSettings();
  EXPECT_EQ(ids.vendorId, 0x1A2B);
  EXPECT_EQ(ids.productId, 0x3C4D);
  EXPECT_TRUE(ids.Matches(L"USB\\VID_1A2B&PID_3C4D\\SIM0001"));
  // The vendor fits and the product is off by one digit: both must agree.
  EXPECT_FALSE(ids.Matches(L"USB\\VID_1A2B&PID_3C4E\\SIM0001"));

  store.SetValue(key, L"EarbudUsbVendorId", olvo::RegValue::Number(0x04E8));
  store.SetValue(key, L"EarbudUsbProductId", olvo::RegValue::Number(0x6860));
  ids = EarbudUsbIds::FromSettings();
  EXPECT_EQ(ids.vendorId, 0x04E8);
  EXPECT_EQ(ids.productId, 0x6860);
  EXPECT_TRUE(ids.Matches(L"USB\\VID_04E8&PID_6860\\R58M"));

  olvo::DebugOutputCapture capture;
  // One more than 16 bits can hold; cut to a WORD it would become 0. The product id below has
  // plausible digits but is stored as text, and only numbers are accepted. Both fall back to the
  // defaults, and the log names each rejected setting.
  store.SetValue(key, L"EarbudUsbVendorId", olvo::RegValue::Number(0x10000));
  store.SetValue(key, L"EarbudUsbProductId", olvo::RegValue::Text(L"6860"));
  ids = EarbudUsbIds::FromSettings();
  EXPECT_EQ(ids.vendorId, 0x1A2B);
  EXPECT_EQ(ids.productId, 0x3C4D);
  EXPECT_NE(capture.Text().find("EarbudUsbVendorId"), std::string::npos);
  EXPECT_NE(capture.Text().find("EarbudUsbProductId"), std::string::npos);
}

// The udev rules give the user the port of the earbud the detector looks
// for, and keep ModemManager off it: both rules name the default ids.
TEST(EarbudUsbIdsTest, UdevRulesNameTheDefaultIds) {
  std::ifstream in(OLVO_UDEV_RULES);
  ASSERT_TRUE(in) << OLVO_UDEV_RULES;
  char vid[8], pid[8];
  // Lower case with leading zeros, the form in which the rules have to spell the ids. Four digits
  // and the terminator fit the 8 bytes.
  std::snprintf(vid, sizeof vid, "%04x", EarbudUsbIds::kDefaultVendorId);
  std::snprintf(pid, sizeof pid, "%04x", EarbudUsbIds::kDefaultProductId);
  int ttyRules = 0, usbRules = 0;
  for (std::string line; std::getline(in, line);) {
    // Only lines that match on a vendor id are checked; comments and other rules are passed over.
    if (line.empty() || line[0] == '#' || line.find("idVendor") == std::string::npos) continue;
    EXPECT_NE(line.find(std::string("idVendor}==\"") + vid + "\""), std::string::npos) << line;
    EXPECT_NE(line.find(std::string("idProduct}==\"") + pid + "\""), std::string::npos) << line;
    EXPECT_NE(line.find("ENV{ID_MM_DEVICE_IGNORE}=\"1\""), std::string::npos) << line;
    if (line.find("SUBSYSTEM==\"tty\"") != std::string::npos) {
      ++ttyRules;
      EXPECT_NE(line.find("TAG+=\"uaccess\""), std::string::npos) << line;
    }
    if (line.find("SUBSYSTEM==\"usb\"") != std::string::npos) ++usbRules;
  }
  // Without these counts a rules file with no matching line would pass, because the loop would
  // have checked nothing.
  EXPECT_EQ(ttyRules, 1);
  EXPECT_EQ(usbRules, 1);
}

TEST(MountTableTest, FindsTheMountPointOfADevice) {
  const char text[] =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "95 22 8:17 / /media/user/NUVIK\\040R rw,nosuid,nodev shared:50 - vfat /dev/sdb1 rw,uid=1000\n"
      "96 22 8:33 / /media/user/back\\134slash ro,nosuid master:3 - vfat /dev/sdc1 ro\n"
      "97 22 8:17 / /mnt/again rw - vfat /dev/sdb1 rw\n"
      "garbage line\n"
      "98 22 x:1 / /bad rw - vfat /dev/x rw\n"
      "99 22 8:49 / /no/separator rw shared:1\n";
  const MountTable table = MountTable::Parse(text);
  // Four of seven lines survive. The garbage line, the device number x:1 and the line without the
  // " - " separator are dropped one by one, without spoiling their neighbours.
  ASSERT_EQ(table.Entries().size(), 4u);

  auto earbud = table.Find(makedev(8, 17));
  ASSERT_TRUE(earbud);
  // 8:17 is mounted twice and the earlier line wins. The kernel writes a space as \040 and a
  // backslash as \134, which the parser turns back.
  EXPECT_EQ(earbud->root, "/media/user/NUVIK R");  // the first mount
  EXPECT_EQ(earbud->fsType, "vfat");
  EXPECT_FALSE(earbud->readOnly);

  auto readOnly = table.Find(makedev(8, 33));
  ASSERT_TRUE(readOnly);
  EXPECT_EQ(readOnly->root, "/media/user/back\\slash");
  EXPECT_TRUE(readOnly->readOnly);

  // The line for 8:49 was dropped for its missing separator. 8:16 is not listed, and the entry for
  // its neighbour 8:17 must not stand in for it.
  EXPECT_FALSE(table.Find(makedev(8, 49)));
  EXPECT_FALSE(table.Find(makedev(8, 16)));
  // A file that cannot be read gives an empty table, not an error. The next line tries the parser
  // on the running system's own table.
  EXPECT_TRUE(MountTable::Read("/nonexistent/mountinfo").Entries().empty());
  EXPECT_FALSE(MountTable::Read("/proc/self/mountinfo").Entries().empty());
}

}  // namespace
