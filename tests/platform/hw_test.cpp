// Machine facts rules, SMBIOS walking, core classes, the live sample's load and the hardware
// texts, on hand-built inputs.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/hw.h"

namespace varnowlet {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An SMBiosData value: the 8-byte header, then the structures as given.
class SmbiosBuilder {
  public:
    // Starts with eight zero bytes as the header that comes before the structures.
    SmbiosBuilder() : bytes_(8, 0) {}
    // A structure with the given formatted area (type, length and handle are filled in) and
    // strings; no strings gives the two-NUL ending.
    SmbiosBuilder& add(std::uint8_t kind, Bytes area, const std::vector<std::string>& strings) {
        // Pads the area to at least its four header bytes, then writes the type at byte 0 and the
        // area's size at byte 1; the caller's bytes at offsets 2 and 3 stay as given.
        area.resize(std::max<std::size_t>(area.size(), 4));
        area[0] = kind;
        area[1] = static_cast<std::uint8_t>(area.size());
        bytes_.insert(bytes_.end(), area.begin(), area.end());
        // Each string ends in a NUL; with no strings, one NUL stands for the empty set, and the
        // final NUL closes the structure, so every structure ends in two NULs.
        for (const auto& text : strings) {
            bytes_.insert(bytes_.end(), text.begin(), text.end());
            bytes_.push_back(0);
        }
        if (strings.empty()) {
            bytes_.push_back(0);
        }
        bytes_.push_back(0);
        return *this;
    }
    // Appends bytes unchanged, to build tails that add would never produce.
    SmbiosBuilder& raw(const Bytes& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    Bytes bytes() const { return bytes_; }

  private:
    Bytes bytes_;
};

// Little-endian, low byte first; put32 writes the low half at at and the high half at at + 2.
void put16(Bytes& area, std::size_t at, std::uint16_t value) {
    area[at] = static_cast<std::uint8_t>(value);
    area[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(Bytes& area, std::size_t at, std::uint32_t value) {
    put16(area, at, static_cast<std::uint16_t>(value));
    put16(area, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// A memory device (type 17) formatted area of the given length.
Bytes memory_device(std::size_t length, std::uint16_t size, std::uint8_t type_code) {
    // Offsets count from the start of the formatted area, type and length bytes included: size at
    // 12, locator string index at 16, type code at 18.
    Bytes area(length, 0);
    put16(area, 12, size);
    area[16] = 1; // locator: string 1
    area[18] = type_code;
    return area;
}

// Copies the views out so they can be compared with a vector of strings.
std::vector<std::string> strings_of(const SmbiosStructure& structure) {
    return {structure.strings.begin(), structure.strings.end()};
}

TEST(SmbiosWalk, StructuresWithAndWithoutStrings) {
    // Types 32 and 127 have no strings and end in two NULs; the walk still finds all four
    // structures with the lengths given.
    const Bytes data = SmbiosBuilder()
                           .add(0, Bytes(24), {"Vendor Inc.", "1.0"})
                           .add(32, Bytes(11), {})
                           .add(1, Bytes(27), {"Maker", "Product"})
                           .add(127, Bytes(4), {})
                           .bytes();
    const auto table = walk_smbios(data);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0].kind, 0);
    EXPECT_EQ(table[0].formatted.size(), 24u);
    EXPECT_EQ(strings_of(table[0]), (std::vector<std::string>{"Vendor Inc.", "1.0"}));
    EXPECT_EQ(table[1].kind, 32);
    EXPECT_TRUE(table[1].strings.empty());
    EXPECT_EQ(strings_of(table[2]), (std::vector<std::string>{"Maker", "Product"}));
    EXPECT_EQ(table[3].kind, 127);
}

TEST(SmbiosWalk, InvalidUtf8StandsEmptyAndKeepsNumbering) {
    // A memory device of 8192 MiB with type code 0x1A, whose manufacturer index points at the
    // third string.
    Bytes area = memory_device(34, 8192, 0x1A);
    area[23] = 3; // manufacturer: string 3
    const Bytes data =
        SmbiosBuilder().add(17, area, {"DIMM_A1", std::string("\xFF\xFE bad"), "Kingston"}).bytes();
    const auto table = walk_smbios(data);
    ASSERT_EQ(table.size(), 1u);
    // The bad second string becomes empty in place, so the third keeps index 3 and the
    // manufacturer still reads Kingston.
    EXPECT_EQ(strings_of(table[0]), (std::vector<std::string>{"DIMM_A1", "", "Kingston"}));
    const auto modules = memory_modules_of(table);
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].manufacturer, "Kingston");
}

TEST(SmbiosWalk, MalformedAndTruncatedTablesEndEarly) {
    const Bytes good = SmbiosBuilder().add(1, Bytes(8), {"Product"}).bytes();
    struct Case {
        const char* what;
        Bytes data;
        std::size_t structures;
    };
    Bytes short_length = good;
    // Appends a structure whose length byte is 3, less than the four header bytes, so the walk
    // stops after the good structure.
    short_length.insert(short_length.end(), {2, 3, 0, 0, 0, 0});
    Bytes past_end = good;
    // Here the length byte 60 reaches past the end of the data.
    past_end.insert(past_end.end(), {2, 60, 0, 0, 0, 0});
    // Type 3 of length 6 followed by "abc" with no NUL: the structure is listed, but with no
    // strings.
    Bytes unterminated = SmbiosBuilder().raw({3, 6, 0, 0, 0, 0, 'a', 'b', 'c'}).bytes();
    // Twelve bytes are the 8-byte header plus four more, and neither of the first two cases yields
    // a structure.
    const std::vector<Case> cases = {
        {"12 bytes or fewer", Bytes(12, 0), 0},
        {"header only plus a sliver", Bytes{0, 3, 4, 0, 0, 0, 0, 0, 1, 4, 0, 0}, 0},
        {"length byte 3 ends the walk", short_length, 1},
        {"length past the data ends the walk", past_end, 1},
        {"a string without its NUL is not taken", unterminated, 1},
    };
    for (const auto& c : cases) {
        const auto table = walk_smbios(c.data);
        EXPECT_EQ(table.size(), c.structures) << c.what;
        for (const auto& structure : table) {
            // Every view lies inside the data.
            EXPECT_GE(structure.formatted.data(), c.data.data()) << c.what;
            EXPECT_LE(structure.formatted.data() + structure.formatted.size(),
                      c.data.data() + c.data.size())
                << c.what;
            for (const auto text : structure.strings) {
                EXPECT_LE(reinterpret_cast<const std::uint8_t*>(text.data()) + text.size(),
                          c.data.data() + c.data.size())
                    << c.what;
            }
        }
    }
    EXPECT_TRUE(walk_smbios(unterminated).front().strings.empty());
}

TEST(SmbiosWalk, EveryTruncationOfARealTableStaysInBounds) {
    // 0x7FFF in the size field defers to the 32-bit extended size at offset 28, here 32768 MiB.
    Bytes area = memory_device(40, 0x7FFF, 0x22);
    put32(area, 28, 32768);
    // This type 3 structure holds chassis code 3 at offset 5.
    const Bytes full = SmbiosBuilder()
                           .add(0, Bytes(24), {"American Megatrends", "F12"})
                           .add(3, Bytes{0, 0, 0, 0, 1, 3}, {"Case"})
                           .add(17, area, {"DIMM_B2", "BANK 1", "G.Skill"})
                           .add(127, Bytes(4), {})
                           .bytes();
    // Every prefix, from 0 bytes up to the whole table, is walked and fed to the module and
    // chassis readers, none of which may read past it.
    for (std::size_t size = 0; size <= full.size(); ++size) {
        // A copy of exactly that size, so that reading past it would leave the allocation.
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
        const auto table = walk_smbios(cut);
        for (const auto& structure : table) {
            EXPECT_LE(structure.formatted.data() + structure.formatted.size(),
                      cut.data() + cut.size());
        }
        (void)memory_modules_of(table);
        (void)chassis_of(table);
    }
    // The whole table yields all four structures.
    EXPECT_EQ(walk_smbios(full).size(), 4u);
}

TEST(MemoryModules, SizesSpeedsAndNames) {
    struct Case {
        const char* what;
        Bytes area;
        std::optional<std::uint64_t> size;
    };
    // The extended field gives 32768 MiB, which is 32 GiB, but a 31-byte structure ends before
    // offsets 28 to 31, so it has no size.
    Bytes extended = memory_device(40, 0x7FFF, 0x22);
    put32(extended, 28, 32768);
    Bytes extended_short = memory_device(31, 0x7FFF, 0x22);
    // With bit 15 set, 0x8400 counts 0x400 = 1024 KiB, which is 1 MiB; without it the field is in
    // MiB, so 8192 gives 8 GiB. 0 and 0xFFFF give no module, and 20 bytes is too short where 21 is
    // enough.
    const std::vector<Case> cases = {
        {"extended size 32768 MiB", extended, 32ull << 30},
        {"extended size in a short structure", extended_short, std::nullopt},
        {"KiB granularity", memory_device(21, 0x8400, 0x1A), 1ull << 20},
        {"MiB", memory_device(21, 8192, 0x1A), 8ull << 30},
        {"empty slot", memory_device(21, 0, 0x1A), std::nullopt},
        {"unknown size", memory_device(21, 0xFFFF, 0x1A), std::nullopt},
        {"too short to be a module", memory_device(20, 8192, 0x1A), std::nullopt},
    };
    for (const auto& c : cases) {
        const Bytes data = SmbiosBuilder().add(17, c.area, {"DIMM"}).bytes();
        const auto modules = memory_modules_of(walk_smbios(data));
        // A case with no size expects no module at all, not a module of size zero.
        if (!c.size) {
            EXPECT_TRUE(modules.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(modules.size(), 1u) << c.what;
        EXPECT_EQ(modules[0].size, *c.size) << c.what;
    }

    // 16384 MiB with type code 0x22, named DDR5 below; the manufacturer index is 2, and both
    // strings carry spaces that come out trimmed.
    Bytes full = memory_device(34, 16384, 0x22);
    put16(full, 21, 0);    // no rated speed: the configured one stands in
    put16(full, 32, 5600); // configured
    full[23] = 2;
    const auto modules = memory_modules_of(
        walk_smbios(SmbiosBuilder().add(17, full, {"  DIMM_A2 ", " Samsung "}).bytes()));
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].locator, "DIMM_A2");
    EXPECT_EQ(modules[0].manufacturer, "Samsung");
    EXPECT_EQ(modules[0].kind, "DDR5");
    EXPECT_EQ(modules[0].rated_mts, 5600u);
    EXPECT_EQ(modules[0].configured_mts, 5600u);

    // Type codes map to names, and 0x02 reads as plain RAM.
    EXPECT_EQ(memory_type_name(0x1A), "DDR4");
    EXPECT_EQ(memory_type_name(0x23), "LPDDR5");
    EXPECT_EQ(memory_type_name(0x02), "RAM");
}

TEST(Chassis, LockBitIsMaskedAndOutOfRangeSkipped) {
    // Builds one type 3 structure per code, with the code at area offset 5.
    const auto chassis = [](std::vector<std::uint8_t> kinds) {
        SmbiosBuilder builder;
        for (const auto kind : kinds) {
            builder.add(3, Bytes{0, 0, 0, 0, 0, kind}, {});
        }
        return chassis_of(walk_smbios(builder.bytes()));
    };
    // 0x8A with the 0x80 bit masked off is 10; in the second list 0x80 masks to 0 and 0x7F is out
    // of range, so only 31 counts. No structure gives no chassis.
    EXPECT_EQ(chassis({0x8A}), 10);
    EXPECT_EQ(chassis({0x80, 0x7F, 31}), 31);
    EXPECT_EQ(chassis({}), std::nullopt);
}

TEST(MachineRules, LaptopHandheldAndVirtualMachineMarkers) {
    // Either argument can mark a laptop: 1 does so even with 3, where 128 does not; 31 does so
    // with the first argument unknown, and 255 with no second argument does not.
    EXPECT_TRUE(is_laptop(128, 10));
    EXPECT_TRUE(is_laptop(1, 3));
    EXPECT_FALSE(is_laptop(128, 3));
    EXPECT_FALSE(is_laptop(255, std::nullopt));
    EXPECT_TRUE(is_laptop(std::nullopt, 31));
    // The name checks get lowercase text here: "rog ally" marks a handheld while "rog strix" does
    // not, and "virtualbox" marks a virtual machine.
    EXPECT_TRUE(names_handheld("asus rog ally rc71l"));
    EXPECT_FALSE(names_handheld("asus rog strix"));
    EXPECT_TRUE(names_virtual_machine(" innotek gmbh virtualbox"));
    EXPECT_FALSE(names_virtual_machine(" dell inc. precision 7865"));
}

TEST(MachineRules, WindowsNameAndArchitecture) {
    // Build 22631 renames Windows 10 to Windows 11, while build 21999 keeps the stored name.
    EXPECT_EQ(corrected_windows_name("Windows 10 Pro", 22631), "Windows 11 Pro");
    EXPECT_EQ(corrected_windows_name("Windows 10 Pro", 21999), "Windows 10 Pro");
    EXPECT_EQ(architecture_name(0x8664), "x86_64");
    EXPECT_EQ(architecture_name(0xAA64), "aarch64");
}

TEST(MachineRules, GpuClassification) {
    struct Case {
        const char* name;
        GpuVendor vendor;
        bool integrated;
        std::optional<std::uint32_t> model;
    };
    // Vendor and integrated come from the name alone. The model is the number in the name (770
    // also from "A770"); there is none when the name has no digits, or when 99999999999 exceeds 32
    // bits.
    const std::vector<Case> cases = {
        {"NVIDIA GeForce RTX 4070", GpuVendor::Nvidia, false, 4070},
        {"AMD Radeon(TM) Graphics", GpuVendor::Amd, true, std::nullopt},
        {"AMD Radeon RX 7800 XT", GpuVendor::Amd, false, 7800},
        {"Intel(R) UHD Graphics 770", GpuVendor::Intel, true, 770},
        {"Intel(R) Arc(TM) A770 Graphics", GpuVendor::Intel, false, 770},
        {"Microsoft Basic Display Adapter", GpuVendor::Other, false, std::nullopt},
        {"Adapter 99999999999", GpuVendor::Other, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto [vendor, integrated] = classify_gpu(c.name);
        EXPECT_EQ(vendor, c.vendor) << c.name;
        EXPECT_EQ(integrated, c.integrated) << c.name;
        EXPECT_EQ(model_number_of(c.name), c.model) << c.name;
    }
    // Fields are name, driver version, model, memory, integrated and vendor.
    std::vector<GpuInfo> gpus = {{"dGPU small", "", {}, 4, false, GpuVendor::Nvidia},
                                 {"iGPU", "", {}, 1, true, GpuVendor::Intel},
                                 {"dGPU big", "", {}, 16, false, GpuVendor::Amd},
                                 {"dGPU small twin", "", {}, 4, false, GpuVendor::Nvidia}};
    // Integrated comes first, then larger memory first; the two cards with memory 4 keep their
    // given order.
    sort_gpus(gpus);
    std::vector<std::string> order;
    for (const auto& gpu : gpus) {
        order.push_back(gpu.name);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"iGPU", "dGPU big", "dGPU small", "dGPU small twin"}));
}

TEST(MachineRules, DiskModels) {
    // The text after "Prod_" up to the next backslash, with underscores turned into spaces, is the
    // model.
    EXPECT_EQ(disk_model_of(R"(SCSI\Disk&Ven_NVMe&Prod_Samsung_SSD_980\5&2a3b&0&000000)"),
              "Samsung SSD 980");
    // USBSTOR ids are never taken as an internal disk, whatever their letter case.
    EXPECT_EQ(disk_model_of(R"(USBSTOR\Disk&Ven_SanDisk&Prod_Ultra\1234)"), std::nullopt);
    EXPECT_EQ(disk_model_of(R"(usbstor\Disk&Ven_SanDisk\1234)"), std::nullopt);
    // Uppercased in full: the long s is an S.
    EXPECT_EQ(disk_model_of("USB\u017FTOR\\Disk&Ven_SanDisk\\1234"), std::nullopt);
    // An id with no Prod_ part, or with one made only of underscores, comes back whole.
    EXPECT_EQ(disk_model_of(R"(SCSI\Disk&Ven_WDC\4&1)"), R"(SCSI\Disk&Ven_WDC\4&1)");
    EXPECT_EQ(disk_model_of(R"(SCSI\Disk&Prod___\4&1)"), R"(SCSI\Disk&Prod___\4&1)");
}

TEST(MachineRules, MaxRefreshOfTheCurrentSizeAndDepth) {
    const DisplayMode current{2560, 1440, 60, 0, 32};
    const std::vector<DisplayMode> modes = {{2560, 1440, 144, 0, 32},
                                            {2560, 1440, 1000, 0, 32},
                                            {2560, 1440, 240, 0, 16},
                                            {1920, 1080, 240, 0, 32},
                                            {2560, 1440, 120, 0, 32}};
    // Only modes with the current size and depth count, so the 16-bit 240 Hz and the 1920x1080
    // modes are ignored and 1000 Hz is passed over, giving 144. No modes leaves the current 60.
    const auto mode = with_max_refresh(current, modes);
    EXPECT_EQ(mode.max_refresh_hz, 144u);
    EXPECT_EQ(mode.refresh_hz, 60u);
    EXPECT_EQ(with_max_refresh(current, {}).max_refresh_hz, 60u);
}

// One GetLogicalProcessorInformationEx processor-core record.
Bytes core_record(std::uint8_t efficiency, std::uint64_t mask, std::uint16_t group,
                  std::uint32_t size = 48) {
    // Offsets in the record: relationship at 0, size at 4, efficiency class at 9, group count at
    // 30, 64-bit mask at 32, and group at 40, the last written only when the record has room for
    // it.
    Bytes record(size, 0);
    put32(record, 0, 0); // RelationProcessorCore
    put32(record, 4, size);
    record[9] = efficiency;
    put16(record, 30, 1); // group count
    put32(record, 32, static_cast<std::uint32_t>(mask));
    put32(record, 36, static_cast<std::uint32_t>(mask >> 32));
    if (size >= 42) {
        put16(record, 40, group);
    }
    return record;
}

// Concatenates the records into one buffer, to be read one after another by their sizes.
Bytes joined(std::initializer_list<Bytes> records) {
    Bytes all;
    for (const auto& r : records) {
        all.insert(all.end(), r.begin(), r.end());
    }
    return all;
}

TEST(CoreClassRecords, HybridAndUniformProcessors) {
    // Two performance cores with two threads each, then four efficiency cores.
    const Bytes hybrid =
        joined({core_record(1, 0x3, 0), core_record(1, 0xC, 0), core_record(0, 0x10, 0),
                core_record(0, 0x20, 0), core_record(0, 0x40, 0), core_record(0, 0x80, 0)});
    // The efficiency-1 cores combine masks 0x3 and 0xC into 0x0F, and the efficiency-0 cores 0x10
    // through 0x80 into 0xF0; six records give core_count 6, and classes are listed lowest
    // efficiency first.
    const auto classes = merge_core_classes(parse_core_records(hybrid));
    EXPECT_EQ(classes.core_count, 6u);
    EXPECT_EQ(classes.classes, (std::vector<CoreClass>{CoreClass{0, 0xF0}, CoreClass{1, 0x0F}}));

    // A processor without hybrid cores has a single class.
    const Bytes uniform = joined({core_record(0, 0x1, 0), core_record(0, 0x2, 0)});
    const auto one = merge_core_classes(parse_core_records(uniform));
    EXPECT_EQ(one.classes, (std::vector<CoreClass>{CoreClass{0, 0x3}}));
}

TEST(CoreClassRecords, MasksOfOtherGroupsAreNotMixedIn) {
    // Group 1's bit 0 is processor 64, not processor 0.
    const Bytes two_groups = joined({core_record(0, 0x1, 0), core_record(0, 0x2, 0),
                                     core_record(0, 0x1, 1), core_record(0, 0x4, 1)});
    // All four records count as cores, but only the group 0 masks 0x1 and 0x2 form class 0's mask
    // 0x3.
    const auto classes = merge_core_classes(parse_core_records(two_groups));
    EXPECT_EQ(classes.core_count, 4u);
    EXPECT_EQ(classes.classes, (std::vector<CoreClass>{CoreClass{0, 0x3}}));
    // A class found only outside group 0 has no usable mask and is dropped.
    const auto only_far = merge_core_classes(
        parse_core_records(joined({core_record(1, 0x1, 0), core_record(0, 0x1, 1)})));
    EXPECT_EQ(only_far.classes, (std::vector<CoreClass>{CoreClass{1, 0x1}}));
}

TEST(CoreClassRecords, ShortOrOddBuffersStopWithoutOverrun) {
    const Bytes good = core_record(0, 0x1, 0);
    // 39 bytes fall short of the 40 needed to reach the end of the mask, so no record is read.
    EXPECT_TRUE(parse_core_records(Bytes(good.begin(), good.begin() + 39)).empty());
    // A 40-byte record carries its mask but not its group.
    EXPECT_EQ(parse_core_records(core_record(0, 0x5, 0, 40)).size(), 1u);
    // A size of 0, or a group count of 0, gives no record.
    Bytes zero_size = good;
    put32(zero_size, 4, 0);
    EXPECT_TRUE(parse_core_records(zero_size).empty());
    Bytes no_group = good;
    put16(no_group, 30, 0);
    EXPECT_TRUE(parse_core_records(no_group).empty());
    // A size running past the buffer: this record counts, nothing after it is read.
    Bytes oversized = joined({core_record(0, 0x1, 0, 48), good});
    // The first record claims 4096 bytes, far beyond the 96 in the buffer.
    put32(oversized, 4, 4096);
    EXPECT_EQ(parse_core_records(oversized).size(), 1u);
    Bytes other = good;
    put32(other, 0, 2);
    // A record of relationship 2 placed first leaves the result empty, so the core record after it
    // is not read either.
    EXPECT_TRUE(parse_core_records(joined({other, good})).empty());
}

TEST(LiveSampleLoad, FirstSamplePrimesThenDeltasCount) {
    // The counters are idle, kernel and user; busy is (kernel + user - idle) over kernel + user,
    // all as deltas. The first call only stores them and returns 0.
    CpuTimes times;
    EXPECT_EQ(update_cpu_busy(times, {100, 300, 100}), 0.0f);
    EXPECT_EQ(times.kernel, 300u);
    // 400 units passed, 100 of them idle.
    EXPECT_FLOAT_EQ(update_cpu_busy(times, {200, 500, 300}), 0.75f);
    // Nothing passed.
    EXPECT_EQ(update_cpu_busy(times, {200, 500, 300}), 0.0f);
    // Counters that went backwards count as no time; idle above the total is not negative.
    EXPECT_EQ(update_cpu_busy(times, {150, 400, 200}), 0.0f);
    // The backward values were stored, so this call sees idle up by 850 against kernel up by 50
    // and user by 0, and is clamped to 0. The next call adds 100 kernel and 100 user with no idle,
    // giving 1.
    EXPECT_EQ(update_cpu_busy(times, {1000, 450, 200}), 0.0f);
    // All busy, never above 1.
    EXPECT_FLOAT_EQ(update_cpu_busy(times, {1000, 550, 300}), 1.0f);
}

TEST(HardwareTexts, CpuNameCleaning) {
    // "(R)", "(TM)" and the word "CPU" are dropped and trailing spaces trimmed; in "  Plain
    // Name" the leading spaces go and the inner three become two.
    EXPECT_EQ(clean_cpu_name("Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz"),
              "Intel Core i7-9700K @ 3.60GHz");
    EXPECT_EQ(clean_cpu_name("AMD Ryzen 7 7800X3D 8-Core Processor   "),
              "AMD Ryzen 7 7800X3D 8-Core Processor");
    EXPECT_EQ(clean_cpu_name("  Plain   Name"), "Plain  Name");
}

TEST(HardwareTexts, LinesOfTheFacts) {
    MachineFacts facts;
    // machine_line joins Laptop or Desktop, the cleaned CPU name, and the trimmed name from
    // primary_gpu, which prefers the discrete card even when it is listed second.
    facts.cpu_name = "Intel(R) Core(TM) i5-1240P";
    facts.laptop = true;
    facts.gpus = {{"Intel(R) Iris(R) Xe Graphics", "", {}, 0, true, GpuVendor::Intel},
                  {" NVIDIA GeForce RTX 3050 ", "", 3050, 4ull << 30, false, GpuVendor::Nvidia}};
    EXPECT_EQ(machine_line(facts), "Laptop - Intel Core i5-1240P / NVIDIA GeForce RTX 3050");
    facts.gpus.pop_back();
    EXPECT_EQ(primary_gpu(facts)->name, "Intel(R) Iris(R) Xe Graphics");
    // With no GPU the line says "unknown GPU" and primary_gpu returns none.
    facts.gpus.clear();
    facts.laptop = false;
    EXPECT_EQ(machine_line(facts), "Desktop - Intel Core i5-1240P / unknown GPU");
    EXPECT_EQ(primary_gpu(facts), std::nullopt);

    // 16 GiB prints with one decimal place; the memory type is appended once modules are known.
    facts.total_memory = 16ull << 30;
    EXPECT_EQ(memory_line(facts), "16.0 GiB");
    facts.memory_modules = {MemoryModule{"A1", "DDR5", "", 8ull << 30, 5600, 5600}};
    facts.memory_type = "DDR5";
    EXPECT_EQ(memory_line(facts), "16.0 GiB DDR5");

    // system_volume returns the volume flagged is_system, or none when no volume is flagged.
    facts.volumes = {{"D:", "", "NTFS", 1, 1, false, 0}, {"C:", "", "NTFS", 1, 1, true, 1}};
    EXPECT_EQ(system_volume(facts)->drive, "C:");
    facts.volumes.pop_back();
    EXPECT_EQ(system_volume(facts), std::nullopt);

    // A zero UBR is left off, and the display text shows the current refresh rate.
    EXPECT_EQ(windows_build_text(22631, 4317), "22631.4317");
    EXPECT_EQ(windows_build_text(19045, 0), "19045");
    EXPECT_EQ(display_mode_text({2560, 1440, 165, 165, 32}), "2560x1440 @ 165 Hz");
    EXPECT_EQ(gpu_label(GpuVendor::Nvidia, "PowerMizerEnable"), "GPU (NVIDIA) PowerMizerEnable");
}

TEST(ProcessWrappers, DevicePathAndWideText) {
    EXPECT_EQ(volume_device_path(R"(C:\)"), R"(\\.\C:)");
    EXPECT_EQ(volume_device_path("C:"), R"(\\.\C:)");
    EXPECT_EQ(volume_device_path(R"(D:\\)"), R"(\\.\D:)");
    EXPECT_EQ(platform::to_wide(""), std::u16string(1, u'\0'));
    EXPECT_EQ(platform::to_wide("C:\\é"), std::u16string(u"C:\\é") + u'\0');
}

} // namespace
} // namespace varnowlet
