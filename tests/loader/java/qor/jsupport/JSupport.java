package qor.jsupport;

import qor.natives.QorNatives;

/** The application's class with the one-line static block of docs/loading.md. */
public final class JSupport {
    static {
        System.load(QorNatives.hostSupportPath());
    }

    private JSupport() {}

    public static native long native_getDiskKBAvailable(String path);
    public static native long native_getDiskKBTotal(String path);
    public static native String native_getMACAddr();
    public static native int native_setOSTime(int year, int month, int dayOfWeek, int day,
                                              int hour, int minute, int second, int milliseconds);
    public static native boolean native_isQORHardware();
    public static native boolean native_ioperm(int from, int num, boolean turnOn);
    public static native int native_inb(int port);
    public static native void native_outb(int value, int port);
}
