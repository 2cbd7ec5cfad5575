package qor.natives;

/**
 * What the header of an ELF or PE file says about the code in it: the machine, 32 or 64 bits
 * and, on 32-bit ARM, the ABI and its float convention. Two files whose headers have the same
 * {@link #abi} can be loaded into one process.
 */
final class NativeHeader {
    private static final int EM_386 = 3;
    private static final int EM_ARM = 40;
    private static final int EM_X86_64 = 62;
    private static final int EM_AARCH64 = 183;
    private static final int EF_ARM_ABI_FLOAT_SOFT = 0x200;
    private static final int EF_ARM_ABI_FLOAT_HARD = 0x400;
    private static final int SHT_ARM_ATTRIBUTES = 0x70000003;
    private static final int TAG_ABI_VFP_ARGS = 28;

    /** Short name of the ABI, as the jar's targets end: "x86-64", "armhf", "pe-i386"... */
    final String abi;
    /** For messages: "ELF 32-bit ARM EABI5 hard-float (armhf)". */
    final String description;

    private NativeHeader(String abi, String description) {
        this.abi = abi;
        this.description = description;
    }

    /** The header of a 32-bit or 64-bit Windows program or DLL, by its PE machine. */
    static NativeHeader pe(int machine) {
        switch (machine) {
            case 0x14c: return new NativeHeader("pe-i386", "PE i386 (32-bit Windows)");
            case 0x8664: return new NativeHeader("pe-x86-64", "PE x86-64 (64-bit Windows)");
            case 0xaa64: return new NativeHeader("pe-arm64", "PE ARM64 (64-bit Windows)");
            default: return new NativeHeader("pe-" + machine, "PE machine 0x" + Integer.toHexString(machine));
        }
    }

    /** Reads a whole ELF or PE file's bytes; null when they are neither. */
    static NativeHeader read(byte[] file) {
        if (file.length >= 0x40 && file[0] == 'M' && file[1] == 'Z') {
            int pe = u32(file, 0x3c);
            if (pe > 0 && pe + 6 <= file.length && file[pe] == 'P' && file[pe + 1] == 'E'
                    && file[pe + 2] == 0 && file[pe + 3] == 0) {
                return pe(u16(file, pe + 4));
            }
            return null;
        }
        if (file.length < 52 || file[0] != 0x7f || file[1] != 'E' || file[2] != 'L' || file[3] != 'F') {
            return null;
        }
        boolean is64 = file[4] == 2;
        if (file[5] != 1) {
            return new NativeHeader("elf-big-endian", "ELF big-endian");
        }
        int machine = u16(file, 18);
        String bits = is64 ? "64-bit" : "32-bit";
        switch (machine) {
            case EM_X86_64: return new NativeHeader(is64 ? "x86-64" : "x32", "ELF " + bits + " x86-64");
            case EM_386: return new NativeHeader("i386", "ELF " + bits + " i386");
            case EM_AARCH64: return new NativeHeader(is64 ? "aarch64" : "ilp32", "ELF " + bits + " AArch64");
            case EM_ARM: return arm(file);
            default: return new NativeHeader("elf-" + machine, "ELF " + bits + " machine " + machine);
        }
    }

    /**
     * 32-bit ARM: an EABI version of 0 is the old ABI; then the float flags of the header, and
     * where a linker set neither, the Tag_ABI_VFP_args attribute (arguments in VFP registers).
     */
    private static NativeHeader arm(byte[] file) {
        int flags = u32(file, 36);
        int eabi = flags >>> 24;
        if (eabi == 0) {
            return new NativeHeader("arm-oabi", "ELF 32-bit ARM old ABI");
        }
        boolean hard = (flags & EF_ARM_ABI_FLOAT_HARD) != 0
                || ((flags & EF_ARM_ABI_FLOAT_SOFT) == 0 && vfpArguments(file));
        return hard
                ? new NativeHeader("armhf", "ELF 32-bit ARM EABI" + eabi + " hard-float (armhf)")
                : new NativeHeader("armel", "ELF 32-bit ARM EABI" + eabi + " soft-float (armel)");
    }

    /** Whether the "aeabi" attributes of a 32-bit ELF file say that floats go in VFP registers. */
    private static boolean vfpArguments(byte[] file) {
        int sectionTable = u32(file, 32);
        int entrySize = u16(file, 46);
        int count = u16(file, 48);
        for (int i = 0; i < count; i++) {
            int at = sectionTable + i * entrySize;
            if (at < 0 || at + 40 > file.length || u32(file, at + 4) != SHT_ARM_ATTRIBUTES) {
                continue;
            }
            int start = u32(file, at + 16);
            int end = start + u32(file, at + 20);
            if (start < 0 || end > file.length || end < start) {
                return false;
            }
            return vfpArgumentsIn(file, start, end);
        }
        return false;
    }

    private static boolean vfpArgumentsIn(byte[] b, int start, int end) {
        if (start >= end || b[start] != 'A') {
            return false;
        }
        int at = start + 1;
        while (at + 4 < end) {                                  // vendor subsections
            int length = u32(b, at);
            int next = at + length;
            if (length < 5 || next > end) {
                return false;
            }
            int name = at + 4;
            int nameEnd = name;
            while (nameEnd < next && b[nameEnd] != 0) {
                nameEnd++;
            }
            if (new String(b, name, nameEnd - name, java.nio.charset.StandardCharsets.US_ASCII).equals("aeabi")) {
                int sub = nameEnd + 1;
                while (sub + 5 <= next) {                       // file, section, symbol attributes
                    int tag = b[sub] & 0xff;
                    int size = u32(b, sub + 1);
                    if (size < 5 || sub + size > next) {
                        return false;
                    }
                    if (tag == 1) {
                        Integer value = attribute(b, sub + 5, sub + size, TAG_ABI_VFP_ARGS);
                        return value != null && value == 1;
                    }
                    sub += size;
                }
            }
            at = next;
        }
        return false;
    }

    /** The ULEB128 value of attribute `wanted` in [at, end), or null. */
    private static Integer attribute(byte[] b, int at, int end, int wanted) {
        int[] pos = {at};
        while (pos[0] < end) {
            long tag = uleb(b, pos, end);
            // Text attributes: the two CPU names, compatibility's second half, and odd tags past 32.
            boolean text = tag == 4 || tag == 5 || tag == 65 || tag == 67 || (tag > 32 && tag % 2 == 1);
            if (tag == 32) {
                uleb(b, pos, end);
                text = true;
            }
            if (text) {
                while (pos[0] < end && b[pos[0]] != 0) {
                    pos[0]++;
                }
                pos[0]++;
            } else {
                long value = uleb(b, pos, end);
                if (tag == wanted) {
                    return (int) value;
                }
            }
        }
        return null;
    }

    private static long uleb(byte[] b, int[] pos, int end) {
        long value = 0;
        int shift = 0;
        while (pos[0] < end) {
            int c = b[pos[0]++] & 0xff;
            value |= (long) (c & 0x7f) << shift;
            if ((c & 0x80) == 0) {
                break;
            }
            shift += 7;
        }
        return value;
    }

    private static int u16(byte[] b, int at) {
        return at + 2 > b.length ? -1 : (b[at] & 0xff) | (b[at + 1] & 0xff) << 8;
    }

    private static int u32(byte[] b, int at) {
        return at < 0 || at + 4 > b.length ? -1
                : (b[at] & 0xff) | (b[at + 1] & 0xff) << 8 | (b[at + 2] & 0xff) << 16 | (b[at + 3] & 0xff) << 24;
    }
}
