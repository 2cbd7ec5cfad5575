package qor.natives;

import java.io.FileInputStream;
import java.io.IOException;
import java.util.Locale;

/**
 * Which of the jar's targets this JVM runs on, and the header its natives must have. By
 * os.name and os.arch; on 32-bit ARM Linux, where os.arch is "arm" for three ABIs, by the
 * JVM's own ELF file.
 */
final class Platform {
    static final String JVM_FILE = "/proc/self/exe";

    /** The jar's folder for this platform: "linux-armhf", "windows-amd64"... */
    final String target;
    final boolean windows;
    /** What every native loaded into this JVM must be. */
    final NativeHeader jvm;
    /** Where {@link #jvm} comes from, for messages. */
    final String jvmSource;

    private Platform(String target, boolean windows, NativeHeader jvm, String jvmSource) {
        this.target = target;
        this.windows = windows;
        this.jvm = jvm;
        this.jvmSource = jvmSource;
    }

    static boolean isWindows(String osName) {
        return osName.startsWith("Windows");
    }

    static Platform current() {
        String osName = System.getProperty("os.name", "");
        String osArch = System.getProperty("os.arch", "");
        byte[] jvmFile = null;
        if (!isWindows(osName)) {
            try {
                jvmFile = NativeIndex.readAll(new FileInputStream(JVM_FILE));
            } catch (IOException | RuntimeException e) {
                throw new UnsatisfiedLinkError("qor.natives: cannot read this JVM's own file " + JVM_FILE
                        + " to tell which library it takes: " + e);
            }
        }
        return choose(osName, osArch, jvmFile);
    }

    /** The choice for a JVM that reports these properties and, off Windows, has this file. */
    static Platform choose(String osName, String osArch, byte[] jvmFile) {
        String arch = osArch.toLowerCase(Locale.ROOT);
        if (isWindows(osName)) {
            if (isX86(arch)) {
                return new Platform("windows-x86", true, NativeHeader.pe(0x14c), "this JVM (os.arch " + osArch + ")");
            }
            if (arch.equals("amd64") || arch.equals("x86_64")) {
                return new Platform("windows-amd64", true, NativeHeader.pe(0x8664), "this JVM (os.arch " + osArch + ")");
            }
            throw unsupported(osName, osArch);
        }
        if (!osName.equals("Linux")) {
            throw unsupported(osName, osArch);
        }
        NativeHeader jvm = jvmFile == null ? null : NativeHeader.read(jvmFile);
        if (jvm == null) {
            throw new UnsatisfiedLinkError("qor.natives: this JVM's own file " + JVM_FILE + " is no ELF file");
        }
        String source = "this JVM (" + JVM_FILE + ")";
        String target;
        if (arch.equals("amd64") || arch.equals("x86_64")) {
            target = "linux-amd64";
        } else if (isX86(arch)) {
            target = "linux-i386";
        } else if (arch.equals("aarch64") || arch.equals("arm64")) {
            target = "linux-aarch64";
        } else if (arch.startsWith("arm") || arch.equals("aarch32")) {
            if (jvm.abi.equals("armhf") || jvm.abi.equals("armel")) {
                target = "linux-" + jvm.abi;
            } else if (jvm.abi.equals("arm-oabi")) {
                target = "linux-arm-oabi";
            } else {
                throw new UnsatisfiedLinkError("qor.natives: os.arch is " + osArch + " but " + source
                        + " is " + jvm.description);
            }
        } else {
            throw unsupported(osName, osArch);
        }
        return new Platform(target, false, jvm, source);
    }

    /** x86, i386 to i686 (no regular expression: its classes cost a new JVM a millisecond). */
    private static boolean isX86(String arch) {
        return arch.equals("x86") || arch.length() == 4 && arch.charAt(0) == 'i' && arch.charAt(1) >= '3'
                && arch.charAt(1) <= '6' && arch.endsWith("86");
    }

    private static UnsatisfiedLinkError unsupported(String osName, String osArch) {
        return new UnsatisfiedLinkError("qor.natives: no library for " + osName + " on " + osArch
                + " (there are libraries for Windows x86 and amd64, and Linux amd64, i386, aarch64 and 32-bit ARM)");
    }
}
