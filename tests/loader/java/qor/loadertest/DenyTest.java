package qor.loadertest;

import static qor.testsupport.Checks.*;

import qor.natives.QorNatives;

/**
 * The loader from the module path or a runtime image (hence a package of its own), on Java 24
 * and later with --illegal-native-access=deny:
 *   denied OPTION   the load fails with an error that names --enable-native-access=OPTION
 *   allowed         it loads (native access enabled where needed), and the natives of JSupport bind
 */
public final class DenyTest {
    public static void main(String[] args) {
        try {
            QorNatives.loadHostSupport();
            checkTrue("loaded", args[0].equals("allowed"), "loaded with native access denied");
            check("the natives bind", false, qor.jsupport.JSupport.native_isQORHardware());
        } catch (UnsatisfiedLinkError e) {
            System.out.println(e.getMessage());
            checkTrue("the error names the option", args[0].equals("denied")
                    && e.getMessage().endsWith("--enable-native-access=" + args[1]), e.getMessage());
        }
        finish();
    }
}
