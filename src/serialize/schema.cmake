# qm_wire_schema: the classes that protoc generates from qm.proto, linked with Google's Protocol
# Buffers runtime. Only the tests and benchmarks use them, as an independent judge of the codec;
# the module never does.
if((QM_TESTS OR QM_BENCH) AND NOT SKBUILD)
  find_package(Protobuf REQUIRED)
  set(qm_wire_schema_out ${CMAKE_BINARY_DIR}/generated/serialize)
  file(MAKE_DIRECTORY ${qm_wire_schema_out})
  add_custom_command(
    OUTPUT ${qm_wire_schema_out}/qm.pb.cc ${qm_wire_schema_out}/qm.pb.h
    COMMAND protobuf::protoc --cpp_out=${qm_wire_schema_out} -I ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/qm.proto
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/qm.proto
    COMMENT "protoc qm.proto")
  add_library(qm_wire_schema STATIC ${qm_wire_schema_out}/qm.pb.cc)
  target_include_directories(qm_wire_schema SYSTEM PUBLIC ${qm_wire_schema_out})
  target_link_libraries(qm_wire_schema PUBLIC protobuf::libprotobuf)
  target_compile_options(qm_wire_schema PRIVATE -w)
endif()
