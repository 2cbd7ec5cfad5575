/* Machine-dependent JNI definitions for the Windows targets (MinGW): JNI natives use
   stdcall there, which on 32-bit x86 decorates them as _Name@bytes. */
#ifndef _JAVASOFT_JNI_MD_H_
#define _JAVASOFT_JNI_MD_H_

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;          /* 32 bits on both Windows targets (LLP64) */
typedef long long jlong;
typedef signed char jbyte;

#endif
