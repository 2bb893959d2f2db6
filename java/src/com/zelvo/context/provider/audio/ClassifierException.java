package com.zelvo.context.provider.audio;

/**
 * A classifier could not be created: its model directory or a file in it is
 * missing or broken, the block geometry is unusable, or memory ran out. Checked,
 * because a caller embedding the classifier in a long-running service is
 * expected to handle it (report the directory, carry on without audio
 * classification) rather than let it end a thread.
 */
public class ClassifierException extends Exception {
    private static final long serialVersionUID = 1L;

    /** A file could not be opened (the directory or the file is missing). */
    public static final int CANNOT_OPEN = 1;
    /** A model file ends before its header or arrays. */
    public static final int TRUNCATED = 2;
    /** A token of a text file is longer than its buffer. */
    public static final int TOKEN_TOO_LONG = 3;
    /** A path joined from the directory and a file name is too long. */
    public static final int PATH_TOO_LONG = 4;
    /** A classifier parameter file lacks an entry or holds one that does not convert. */
    public static final int MALFORMED = 5;
    /** A negative class count, or a speech classifier without exactly one class. */
    public static final int BAD_CLASS_COUNT = 6;
    /** The models configuration does not name both classifiers. */
    public static final int MISSING_KEYWORD = 7;
    /** A model is wider than the feature vector. */
    public static final int BAD_DIMENSION = 8;
    /** blockLen or numBlocks out of range. */
    public static final int BAD_GEOMETRY = 9;
    /** A file name in a file leads out of the model directory. */
    public static final int BAD_NAME = 10;
    /** Memory ran out during creation. */
    public static final int OUT_OF_MEMORY = 11;
    /** A required argument is null. */
    public static final int BAD_ARGUMENT = 12;
    /**
     * A value of params.txt is not finite or outside its range, or a model file
     * holds more components or dimensions than the engine takes.
     */
    public static final int BAD_VALUE = 13;

    private final int status;

    /** Called by the native side with the engine's status and message. */
    public ClassifierException(int status, String message) {
        super(message);
        this.status = status;
    }

    /** The engine's status, one of the constants of this class. */
    public int getStatus() {
        return status;
    }
}
