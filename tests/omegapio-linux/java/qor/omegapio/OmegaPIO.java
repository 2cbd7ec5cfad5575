package qor.omegapio;

/** Test copy of the application's class: the four natives, the library loaded by name. */
public final class OmegaPIO {
    static {
        System.loadLibrary("qoromegapiox86win");
    }

    private OmegaPIO() {}

    public static native int native_init(int channelCount, double f0, double f1, double f2,
                                         double f3, double f4, double f5, double f6, double f7);
    public static native void native_queueData(int channel, int[] samples);
    public static native int native_queueLevel();
    public static native int native_cleanup();
}
