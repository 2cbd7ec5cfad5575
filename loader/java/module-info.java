// The loader as a named module (in the jar for Java 9 and later), for the module path and jlink.
module qor.natives {
    exports qor.natives;
}
