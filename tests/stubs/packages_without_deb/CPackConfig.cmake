# A build whose configure gave cpack a .deb to make, which it did not make.
set(CPACK_GENERATOR "TGZ;DEB")
