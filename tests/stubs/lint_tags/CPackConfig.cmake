# A build that made its .deb and .rpm, which the lint tools beside this
# stand-in (bin/) tag at a level their exit status leaves out.
set(CPACK_GENERATOR "TGZ;DEB;RPM")
