// Before the program starts: the worker pool runs on the page's one thread.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
    ENV['ZANTHOPIA_THREADS'] = '1';
});
