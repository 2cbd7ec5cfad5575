package qor.omegapio;

import qor.natives.QorNatives;

/** The application's class with the one-line static block of docs/loading.md. */
public final class OmegaPIO {
    static {
        System.load(QorNatives.analogOutputPath());
    }

    private OmegaPIO() {}

    public static native int native_init(int channelCount, double f0, double f1, double f2,
                                         double f3, double f4, double f5, double f6, double f7);
    public static native void native_queueData(int channel, int[] samples);
    public static native int native_queueLevel();
    public static native int native_cleanup();
}
