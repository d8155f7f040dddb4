// Documentation strings of tessra.external.dynamo, written as they read.
#pragma once

namespace dynamo::docs {

// ---------------------------------------------------------------- DynamoAnalysis

inline constexpr const char* kAnalysis = R"( ::version(14.17.0)

    Run a Dynamo graph on a third-party worker with a configured executable. The run is
    blocking: when invoked, the executable waits until it has finished. Start the run with
    :meth:`~.GenericAnalysis.execute`, with an appropriate timeout (in seconds), and fetch the
    output files afterwards with :meth:`~.GenericAnalysis.get_output_file`.

    Usage:

    .. code-block:: python

        files = [
            ('input.dyn', dynamo_file.generate()),
            ('data.csv', csv_file),
        ]
        analysis = DynamoAnalysis(files=files, output_filenames=['output.xml'])
        analysis.execute(timeout=60)
        output_file = analysis.get_output_file('output.xml')

    Exceptions which can be raised during calculation:

        - :class:`tessra.errors.ExecutionError`: generic error. Error message provides more information
    )";

// DynamoAnalysis.__init__ in graph.cpp hands all three arguments by keyword to the parent
// constructor and checks none of them itself, so the rule in the first sentence rests on the
// parent. The defaults are declared there too: None for files and output_filenames, "dynamo" for
// executable_key. Keep this text in step with both.
inline constexpr const char* kAnalysisInit = R"(
        At least one of the three arguments must be given.

        :param files: input files, copied into the working directory on the worker before the run. Each
            is a tuple (file name, content) with the content a BytesIO or a File, saved under that name.
        :param executable_key: key of the executable to run. For security, only executables defined in the
            configuration file of the worker can be called, so the key must be defined there.
        :param output_filenames: names of the output files sent back after the run, with extension and
            relative to the working directory.
        )";

// ---------------------------------------------------------------- DynamoFile

inline constexpr const char* kFile = R"(
    Dynamo file made from an existing input file (.dyn). The values of its input nodes are changed
    with :meth:`update`; :meth:`generate` writes the updated file.

    Usage:

    .. code-block:: python

        dynamo_file = DynamoFile(input_file)
        output_id = dynamo_file.get_node_id('Area')
        dynamo_file.update('Width', 2.5)
        input_dyn = dynamo_file.generate()
    )";

// The constructor reads the whole file once and parses it as JSON; every other method works on
// that parsed graph, not on the File. Content that is not valid JSON therefore fails at
// construction, before any update.
inline constexpr const char* kFileInit = R"(
        :param file: Dynamo input file (.dyn)
        )";

// The text is serialised anew from the parsed graph with an indent of 2 and encoded as UTF-8, so
// the layout of the input file is not preserved. Each call reflects the updates made so far and
// leaves the graph as it was, so it can be called repeatedly.
inline constexpr const char* kFileGenerate = R"(
        Generates the (updated) Dynamo input file.

        :return: a new File holding the graph
        )";

// The name is resolved through get_node_id, then the value is stored under "InputValue" of the
// node with that id. An unknown name raises ValueError. The value is not checked here: one that
// JSON cannot represent is accepted and makes a later generate() fail.
inline constexpr const char* kFileUpdate = R"(
        Updates the value of the input node with the given name.

        :param name: name of the input node
        :param value: the new input value
        )";

// Names are searched in the view section of the graph, and the first match wins when several nodes
// share a name. No match raises ValueError. The id is returned exactly as stored, dashes included
// if it has them, whereas the filter of convert_geometry_to_glb is compared with ids whose dashes
// were removed.
inline constexpr const char* kFileGetNodeId = R"(
        Retrieves the unique node id by name.

        :param name: name of the node
        :return: the node's identifier
        )";

// ---------------------------------------------------------------- get_dynamo_result

inline constexpr const char* kGetDynamoResult = R"(
    Extracts results from a Dynamo output file (.xml) by means of a node id.

    Usage with the BytesIO returned by the analysis:

    .. code-block:: python

        output_id = dynamo_file.get_node_id('Area')
        output_file = analysis.get_output_file(filename='output.xml')
        area = get_dynamo_result(output_file, id_=output_id)

    Usage with a File (``as_file=True``):

    .. code-block:: python

        output_file = analysis.get_output_file(filename='output.xml', as_file=True)
        with output_file.open_binary() as f:
            area = get_dynamo_result(f, id_=output_id)

    :param file: Dynamo output file (.xml), a binary stream that supports tell and seek
    :param id_: unique id of the output result node, see :meth:`DynamoFile.get_node_id`
    :return: the value of the node's first output, as text
    )";

// ---------------------------------------------------------------- convert_geometry_to_glb

inline constexpr const char* kConvertGeometryToGlb = R"(
    Converts the geometry of a Dynamo run into a glTF binary (GLB) scene, which can be shown
    directly with :class:`tessra.views.GeometryResult`.

    Usage:

    .. code-block:: python

        sphere_id = dynamo_file.get_node_id('Sphere')
        geometry_file = analysis.get_output_file('geometry.json', as_file=True)
        glb_file = convert_geometry_to_glb(geometry_file, filter=[sphere_id])

    :param file: Dynamo geometry file (.json)
    :param filter: filters geometric objects by id (written without dashes); by default all
        are included
    :return: a new File holding the GLB scene
    )";

}  // namespace dynamo::docs
