package qor.jsupport;

/** The natives of the host support library; each platform's library exports only its own. */
public final class JSupport {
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
