find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(Engine PRIVATE OpenSSL::Crypto)
